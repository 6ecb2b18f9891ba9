#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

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
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> const char* {
      return i + 1 < argc ? argv[++i] : (Usage(std::string(name) + " needs a value"), nullptr);
    };
    if (arg == "--game") {
      const char* text = value(arg);
      if (!text) return 2;
      auto parsed = ParseDecimal(text);
      if (!parsed || *parsed > 65535) return Usage("--game needs a port number from 0 to 65535");
      port = static_cast<std::uint16_t>(*parsed);
    } else if (arg == "--script") {
      const char* text = value(arg);
      if (!text) return 2;
      scriptPath = text;
    } else if (arg == "--settings") {
      const char* text = value(arg);
      if (!text) return 2;
      settingsPath = text;
    } else if (arg == "--ipv6") {
      ipv6 = true;
    } else if (arg == "--idle-timeout" || arg == "--max-connection-memory" ||
               arg == "--max-memory") {
      const char* text = value(arg);
      if (!text) return 2;
      auto n = Positive(text);
      if (!n) return Usage(std::string(arg) + " needs a positive number");
      if (arg == "--idle-timeout")
        options.idleTimeout = std::chrono::milliseconds(*n);
      else if (arg == "--max-connection-memory")
        options.maxConnectionBytes = static_cast<std::size_t>(*n);
      else
        options.maxTotalBytes = static_cast<std::size_t>(*n);
    } else {
      return Usage("unknown argument " + std::string(arg));
    }
  }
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
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  GameServer server(std::move(options));
  if (auto e = server.Start(*port)) {
    std::fprintf(stderr, "hearth-serve: %s\n", e->c_str());
    return 1;
  }
  std::printf("game server on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  if (ipv6) std::printf("game server on [::1]:%u\n", static_cast<unsigned>(server.port()));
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
