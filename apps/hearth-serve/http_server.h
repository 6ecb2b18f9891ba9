#pragma once
// A small HTTP/1.1 server for development and tests. One thread accepts, up to
// `maxConnections` connections (by default as many as the descriptor limit leaves room for; a
// client beyond what the descriptors allow is closed without an answer). With `eventLoops`,
// connections are spread over that many epoll loops, which read requests as they arrive and
// answer those that need no waiting (no body to read, a body of at most 256 KiB sent as it
// is); a request with a body, a large or reshaped answer, an error or a time-out moves its
// connection to a thread of its own for the rest of its life. Without, every connection has
// its own thread. File bodies go out with sendfile, the head in the same segment. When all
// connections are taken, the one that has waited longest for a request head (idle keep-alive
// or a slow client) is closed to make room; only when every connection is busy with a request
// is a new client answered 503 and closed. A request head must arrive whole within
// `headerTimeout` of its first byte (else 408). A request goes to the handlers in the order
// they were added, the first that takes it answers (404 when none does), then every response
// filter may reshape the answer (fault injection). Persistent connections are kept unless the
// client asks to close.
//
// Handlers, filters and the access log run on loop and connection threads, concurrently: they
// must be thread-safe, and with event loops they must not wait (a wait holds up every
// connection of the loop). Configure, Start and Stop from one controlling thread; Stop (or
// destruction) closes every connection and joins every thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hearth-serve/http_message.h"

namespace hearth::serve {

class ConnectionSession;

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Fills `response` and answers true when this handler takes the request.
  virtual bool Handle(const HttpRequest& request, HttpResponse& response) = 0;
};

class ResponseFilter {
 public:
  virtual ~ResponseFilter() = default;
  virtual void Filter(const HttpRequest& request, HttpResponse& response) = 0;
};

struct HttpServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;          // 0 picks a free port
  std::size_t maxConnections = 0;  // 0: as many as the descriptor limit allows
  std::chrono::milliseconds idleTimeout{30000};
  std::chrono::milliseconds headerTimeout{10000};
  std::size_t maxHeaderBytes = 64 * 1024;
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
  // Event loops that watch the connections between requests and answer the requests that
  // need no waiting; anything else moves the connection to a thread of its own. 0: every
  // connection has its own thread from the start (handlers or filters that block, e.g. the
  // faults' latency, need that).
  std::size_t eventLoops = 0;
};

// One line per answered request: method, path, status and body bytes actually sent.
using AccessLog = std::function<void(const HttpRequest&, int status, std::uint64_t bytesSent)>;

class HttpServer {
 public:
  explicit HttpServer(HttpServerConfig config = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Before Start.
  void AddHandler(std::shared_ptr<HttpHandler> handler);
  void AddFilter(std::shared_ptr<ResponseFilter> filter);
  void SetAccessLog(AccessLog log);

  // Binds and starts accepting; on failure answers false with the reason in `error`.
  [[nodiscard]] bool Start(std::string& error);
  void Stop();
  // The bound port, valid after a successful Start.
  std::uint16_t port() const { return port_; }
  // The connection cap in force, valid after a successful Start.
  std::size_t maxConnections() const { return maxConnections_; }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::unique_ptr<ConnectionSession> session;  // while an event loop holds it
    std::atomic<bool> finished{false};
    // Guarded by `mutex`: whether the session waits for a request head (and since when), and
    // whether the accept loop closed it to make room.
    std::mutex mutex;
    bool awaitingHead = true;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool evicted = false;
  };

  struct Loop {
    int epoll = -1;
    int wake = -1;  // an eventfd, in `epoll` with a null pointer
    std::thread thread;
    std::mutex mutex;
    std::vector<Connection*> incoming;  // guarded by `mutex`
  };

  void AcceptLoop();
  void RunLoop(Loop& loop);
  void Serve(Connection& connection);
  void Reap(bool all);
  // Closes the connection waiting longest for a request head; false when none is.
  bool EvictIdle();
  // Out of descriptors: closes the next waiting client at once and pauses accepting briefly.
  void RefuseWithoutDescriptors();
  [[nodiscard]] std::size_t LiveConnections();
  void Wake();
  // Sleeps unless the server is stopping; false once it is.
  bool SleepFor(std::chrono::milliseconds duration);
  bool stopping() const { return stopping_.load(); }

  friend class ConnectionSession;

  HttpServerConfig config_;
  std::vector<std::shared_ptr<HttpHandler>> handlers_;
  std::vector<std::shared_ptr<ResponseFilter>> filters_;
  AccessLog accessLog_;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int spareFd_ = -1;  // given up to accept and close a client when descriptors run out
  std::size_t maxConnections_ = 0;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t nextLoop_ = 0;
};

}  // namespace hearth::serve
