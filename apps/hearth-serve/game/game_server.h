#pragma once
// A reference game server for the client's TCP frames, for tests and local play. It listens
// on 127.0.0.1 (and ::1 when asked), checks every client frame — length, CRC-32, and the DES
// token's time (within a window of the server's clock) and sequence number (1, 2, 3, ... per
// connection) — and answers with server frames: an echo by default, or what a reply script
// says. A bad frame is logged, counted and ends its connection.
//
// Bounded for hostile clients: a connection silent for `idleTimeout` is closed; the bytes
// held for a connection, a frame still being received counted at its announced length, may
// not exceed `maxConnectionBytes`, nor those of all connections `maxTotalBytes` (the
// connection that would go over is closed). When accept runs out of descriptors the listeners
// rest for a growing pause instead of waking the loop at once. Replies are queued and sent as
// the socket takes them, never blocking the loop; a connection with much unsent is not read.
//
// Threads: Start/Stop/port from one owning thread; the counters from any thread. The server
// runs on a thread of its own and reaches no hearth::Runtime; `log` is called on that thread.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "hearth-serve/game/reply_script.h"
#include "hearth/net/unique_fd.h"
#include "hearth/runtime/settings.h"

namespace hearth::serve {

struct GameServerOptions {
  Settings settings;                  // the frame secrets shared with the client
  std::optional<ReplyScript> script;  // none: echo every message
  std::chrono::seconds tokenWindow{300};
  std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system clock
  bool ipv6 = false;                                             // also listen on ::1, same port
  std::uint32_t maxFrameLength = 16u << 20;                      // largest accepted L
  std::chrono::milliseconds idleTimeout{60000};
  // One largest frame each way (a frame arriving while the echo of the last is unsent) and a read.
  std::size_t maxConnectionBytes = 2 * ((16u << 20) + 12) + 65536;
  std::size_t maxTotalBytes = 256u << 20;
  // Test seam for accept4 (same contract); empty: the system call.
  std::function<int(int, sockaddr*, socklen_t*, int)> accept;
  std::function<void(std::string_view)> log;  // empty: standard error
};

class GameServer {
 public:
  explicit GameServer(GameServerOptions options);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Binds and starts serving; port 0 picks a free one. Answers the error text on failure.
  [[nodiscard]] std::optional<std::string> Start(std::uint16_t port);
  // The bound port once started.
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Closes every connection and the listeners; idempotent.
  void Stop();

  [[nodiscard]] std::uint64_t framesAccepted() const { return accepted_.load(); }
  [[nodiscard]] std::uint64_t framesRejected() const { return rejected_.load(); }
  [[nodiscard]] std::uint64_t connectionsAccepted() const { return connections_.load(); }
  // Bytes currently charged to connections (see the bounds above).
  [[nodiscard]] std::size_t bytesHeld() const { return held_.load(); }

 private:
  struct Loop;

  GameServerOptions options_;
  std::uint16_t port_ = 0;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::uint64_t> rejected_{0};
  std::atomic<std::uint64_t> connections_{0};
  std::atomic<std::size_t> held_{0};
};

// `hearth-serve --game PORT [--script FILE] [--settings FILE] [--ipv6] [--idle-timeout MS]
// [--max-connection-memory BYTES] [--max-memory BYTES]`: prints
// "game server on 127.0.0.1:PORT" first, then serves until SIGINT or SIGTERM. Answers the
// process exit code.
int RunGameServerMain(int argc, char** argv);
// The usage of that mode, "usage: hearth-serve --game PORT ...\n".
const char* GameServerUsage();

}  // namespace hearth::serve
