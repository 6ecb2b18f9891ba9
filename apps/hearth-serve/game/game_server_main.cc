/*
 * Turns the command line into GameServerOptions, runs one GameServer with them and blocks until a
 * stop signal. Options are checked first, then the settings and script files are read, and the
 * server starts last, so a mistyped option is reported before a file is opened. The exit code is 2
 * for a usage error, 1 when a file or the start fails, and 0 after a signalled stop.
 */
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "hearth-serve/decimal.h"
#include "hearth-serve/game/game_server.h"

namespace hearth::serve {
namespace {

constexpr const char* kUsage =
    "usage: hearth-serve --game PORT [--script FILE] [--settings FILE] [--ipv6]\n"
    "                    [--idle-timeout MS] [--max-connection-memory BYTES] [--max-memory "
    "BYTES]\n";

}  // namespace

const char* GameServerUsage() {
  return kUsage;
}

namespace {

// Answers the exit code as well as printing, so a caller can report and leave with one return
// statement.
int Usage(const std::string& why) {
  std::fprintf(stderr, "hearth-serve: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

namespace {

// A positive decimal number, or nullopt.
std::optional<std::uint64_t> Positive(std::string_view s) {
  auto n = ParseDecimal(s);
  if (n && *n == 0) return std::nullopt;
  return n;
}

}  // namespace

int RunGameServerMain(int argc, char** argv) {
  GameServerOptions options;
  std::optional<std::uint16_t> port;
  std::string scriptPath;
  std::string settingsPath;
  bool ipv6 = false;
  static constexpr app::OptionSpec kSpecs[] = {{"game"},         {"script"},
                                               {"settings"},     {"ipv6", false},
                                               {"idle-timeout"}, {"max-connection-memory"},
                                               {"max-memory"}};
  // Skips the program name; with argc 0 the min keeps the range empty instead of starting past its
  // end.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  auto parsed = app::ParseCommandLine(args, kSpecs);
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) {
    using Kind = app::CommandLineProblem::Kind;
    const std::string name = "--" + problem->name;
    if (problem->kind == Kind::kMissingValue) return Usage(name + " needs a value");
    if (problem->kind == Kind::kUnexpectedValue) return Usage(name + " takes no value");
    return Usage("unknown argument " + name);
  }
  for (const auto& item : std::get<app::CommandLine>(parsed).items) {
    const std::string arg = "--" + item.name;
    const std::string& text = item.value;
    if (item.positional()) {
      return Usage("unknown argument " + text);
    } else if (arg == "--game") {
      auto parsed = ParseDecimal(text);
      // The range is checked before the narrowing cast, since 65536 would wrap to 0 and silently
      // mean any free port.
      if (!parsed || *parsed > 65535) return Usage("--game needs a port number from 0 to 65535");
      port = static_cast<std::uint16_t>(*parsed);
    } else if (arg == "--script") {
      scriptPath = text;
    } else if (arg == "--settings") {
      settingsPath = text;
    } else if (arg == "--ipv6") {
      ipv6 = true;
    } else {
      // The three options left all take a positive number, and the last else stands for
      // --max-memory. A new option in kSpecs needs a branch of its own, or its value lands in
      // maxTotalBytes.
      auto n = Positive(text);
      if (!n) return Usage(arg + " needs a positive number");
      if (arg == "--idle-timeout")
        options.idleTimeout = std::chrono::milliseconds(*n);
      else if (arg == "--max-connection-memory")
        options.maxConnectionBytes = static_cast<std::size_t>(*n);
      else
        options.maxTotalBytes = static_cast<std::size_t>(*n);
    }
  }
  // The optional tells a missing --game from --game 0, which is valid.
  if (!port) return Usage("--game PORT is required");

  if (!settingsPath.empty()) {
    if (auto e = ApplySettingsFile(settingsPath, options.settings)) {
      std::fprintf(stderr, "hearth-serve: %s\n", e->c_str());
      return 1;
    }
  }
  if (!scriptPath.empty()) {
    ReplyScript script;
    if (auto e = ReplyScript::ParseFile(scriptPath, script)) {
      std::fprintf(stderr, "hearth-serve: %s\n", e->c_str());
      return 1;
    }
    options.script = std::move(script);
  }
  options.ipv6 = ipv6;

  // Block the stop signals before the server thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // A new thread inherits this mask. The signals stay blocked until the return, so a second Ctrl-C
  // does not cut Stop short.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  GameServer server(std::move(options));
  if (auto e = server.Start(*port)) {
    std::fprintf(stderr, "hearth-serve: %s\n", e->c_str());
    return 1;
  }
  std::printf("game server on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  if (ipv6) std::printf("game server on [::1]:%u\n", static_cast<unsigned>(server.port()));
  // Piped output is fully buffered, and sigwait comes next: without the flush a parent process
  // waiting for the port would not see it.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  server.Stop();
  std::fprintf(stderr, "game server stopped: %llu frames accepted, %llu rejected\n",
               static_cast<unsigned long long>(server.framesAccepted()),
               static_cast<unsigned long long>(server.framesRejected()));
  return 0;
}

}  // namespace hearth::serve
