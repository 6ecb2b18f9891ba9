// hearth-serve: the development content server. Serves --root on 127.0.0.1, injects the
// faults asked for, logs each request to standard error and stops on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/version_line.h"
#include "hearth-serve/central_server.h"
#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/game/game_server.h"
#include "hearth-serve/http_server.h"
#include "hearth-serve/options.h"

namespace {

std::string FullUsage() {
  hearth::serve::ServeOptions unused;
  return hearth::serve::ServeOptionParser(unused).Usage("hearth-serve") +
         "  --version print the version and commit\n\nthe reference game server, its own mode:\n" +
         hearth::serve::GameServerUsage();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hearth::serve;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  bool game = false;
  for (std::string_view a : args) game = game || a == "--game" || a.starts_with("--game=");
  if (hearth::app::AsksForHelp(args)) {
    std::cout << (game ? std::string(GameServerUsage()) : FullUsage());
    return 0;
  }
  if (hearth::app::AsksForVersion(args)) {
    std::cout << hearth::app::VersionLine("hearth-serve") << "\n";
    return 0;
  }
  // The game server is its own mode with its own options.
  if (game) return RunGameServerMain(argc, argv);

  std::string error;
  auto options = ParseServeOptions(argc, argv, error);
  if (!options) {
    std::cerr << "hearth-serve: " << error << "\n" << FullUsage();
    return 2;
  }
  if (options->help) {
    std::cout << FullUsage();
    return 0;
  }

  // Signals are taken synchronously below, so every thread started from here blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto logMutex = std::make_shared<std::mutex>();
  std::shared_ptr<CentralServer> central;
  if (!options->central.empty()) {
    central = CentralServer::Create(
        options->central,
        [logMutex](const std::string& line) {
          std::lock_guard lock(*logMutex);
          std::fprintf(stderr, "%s\n", line.c_str());
        },
        error);
    if (!central) {
      std::cerr << "hearth-serve: " << error << "\n";
      return 1;
    }
  }
  std::unique_ptr<ContentServer> content;
  if (!options->root.empty()) {
    content = ContentServer::Create(options->root, error);
    if (!content) {
      std::cerr << "hearth-serve: " << error << "\n";
      return 1;
    }
  }
  auto faults = std::make_shared<Faults>();
  for (auto& fault : options->faults) faults->Add(fault);
  faults->SetBytesPerSecond(options->bytesPerSecond);
  faults->SetLatency(std::chrono::milliseconds(options->latencyMs));

  // Every connection holds descriptors: take all the system grants, so the connection cap
  // (derived from the limit) is as high as the machine allows.
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  HttpServerConfig config;
  config.port = options->port;
  config.maxConnections = options->maxConnections;
  config.headerTimeout = std::chrono::milliseconds(options->headerTimeoutMs);
  config.idleTimeout = std::chrono::milliseconds(options->idleTimeoutMs);
  // Faults and throttles wait on the connection's thread (a latency inside the filter), so a
  // faulty server keeps a thread per connection; a plain one answers from a loop per core.
  if (options->faults.empty() && options->bytesPerSecond == 0 && options->latencyMs == 0)
    config.eventLoops = std::max(1u, std::thread::hardware_concurrency());
  HttpServer server(config);
  if (central) server.AddHandler(std::move(central));
  if (content) server.AddHandler(std::move(content));
  server.AddFilter(faults);
  server.SetAccessLog([logMutex](const HttpRequest& request, int status, std::uint64_t bytes) {
    // The target is the client's text: control bytes must not reach a terminal.
    std::string target = request.target.empty() ? "-" : request.target;
    for (char& c : target)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    // One write per line, without the lock: the event loops answer in parallel, and a single
    // write keeps a line whole as the locked print did.
    std::string line = request.method.empty() ? "-" : request.method;
    line += ' ';
    line += target;
    line += ' ';
    line += std::to_string(status);
    line += ' ';
    line += std::to_string(bytes);
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  if (!server.Start(error)) {
    std::cerr << "hearth-serve: " << error << "\n";
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
