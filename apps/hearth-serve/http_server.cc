#include "hearth-serve/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "hearth-serve/decimal.h"
#include "hearth-serve/url_form.h"
#include "kiln/web/http_status.h"

namespace hearth::serve {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kPollSliceMs = 200;
// Descriptors a connection may hold at once besides its socket: the file being sent and the
// directories of the walk that finds it.
constexpr std::size_t kDescriptorsPerConnection = 3;
constexpr std::size_t kDescriptorReserve = 64;
// A body above this goes out from a thread of the connection's own, so that a slow reader
// holds up no other connection of its event loop.
constexpr std::uint64_t kLoopBodyLimit = 256 * 1024;

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts a non-empty run of printable ASCII without separators. The range test must come first:
// strchr also matches the terminating zero, and c <= 32 has already refused that byte.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

// Lowers the list but not the token, so callers must pass the token in lower case: "Close" is
// searched as "close".
bool ContainsTokenIgnoreCase(std::string_view list, std::string_view token) {
  std::string lower(list);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(token) != std::string::npos;
}

bool SameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// One connection's reading, parsing and writing: on an event loop between requests and for
// requests that need no waiting, otherwise on the connection's own thread (Run).
class ConnectionSession {
 public:
  ConnectionSession(HttpServer& server, HttpServer::Connection& connection)
      : server_(server), connection_(connection), fd_(connection.fd) {}

  enum class Step { Wait, Close, Thread };

  // On the event loop, with the socket readable: takes what arrived and answers every request
  // that is complete and needs no waiting. Wait: keep watching; Close: the peer has gone or a send
  // failed (or the connection is idle past its time-out) and nothing is left to say; Thread: the
  // rest needs blocking work (a body to read, a large or reshaped body to send, an error to answer,
  // a time-out): `pending_` then holds an answer still to send, if any.
  Step OnReadable() {
    for (;;) {
      std::array<char, 16 * 1024> chunk;
      const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n > 0) {
        buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        // A short read took everything; the loop reports the socket again if more comes.
        if (static_cast<std::size_t>(n) < chunk.size() ||
            buffer_.size() > server_.config_.maxHeaderBytes)
          break;
        continue;
      }
      if (n == 0) return buffer_.empty() ? Step::Close : Step::Thread;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Step::Close;
    }
    lastActivity_ = std::chrono::steady_clock::now();
    while (!buffer_.empty()) {
      const std::size_t headEnd = buffer_.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        if (buffer_.size() > server_.config_.maxHeaderBytes) return Step::Thread;
        if (!headStart_) headStart_ = lastActivity_;
        return Step::Wait;
      }
      // A body, or a field that changes how it is read, is read on a thread.
      std::string lower = buffer_.substr(0, headEnd);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower.find("content-length") != std::string::npos ||
          lower.find("transfer-encoding") != std::string::npos ||
          lower.find("expect") != std::string::npos)
        return Step::Thread;
      HttpRequest request;
      int errorStatus = 0;
      if (!ReadRequest(request, errorStatus)) return errorStatus ? Step::Thread : Step::Close;
      bool keepAlive = request.version == "HTTP/1.1";
      if (const auto* c = request.headers.Find("Connection");
          c && ContainsTokenIgnoreCase(*c, "close"))
        keepAlive = false;
      HttpResponse response = Answer(request);
      const BodyDelivery& d = response.delivery;
      if (!keepAlive || d.stall || d.cutAfter || d.corrupt || d.endless || d.bytesPerSecond > 0 ||
          response.bodySize() > kLoopBodyLimit) {
        pending_ = Pending{std::move(request), std::move(response), keepAlive};
        return Step::Thread;
      }
      std::uint64_t sent = 0;
      const bool ok = WriteResponse(request, response, keepAlive, sent);
      Log(request, response.status, sent);
      if (!ok) return Step::Close;  // the peer stopped reading, or the file shrank under us
      AwaitHead();
    }
    return Step::Wait;
  }

  // On the event loop, now and then: Thread when a head has outlived its time-out (its 408 is
  // answered there), Close when the connection has been idle past its time-out.
  Step OnTick(std::chrono::steady_clock::time_point now) {
    if (headStart_ && now - *headStart_ >= server_.config_.headerTimeout) return Step::Thread;
    if (buffer_.empty() && now - lastActivity_ >= server_.config_.idleTimeout) return Step::Close;
    return Step::Wait;
  }

  // On the connection's own thread: the answer left pending, then requests as they come.
  void RunFromLoop() {
    if (pending_) {
      Pending p = std::move(*pending_);
      pending_.reset();
      std::uint64_t sent = 0;
      const bool ok = WriteResponse(p.request, p.response, p.keepAlive, sent);
      Log(p.request, p.response.status, sent);
      if (!ok || !p.keepAlive) {
        LingeringClose();
        return;
      }
    }
    Run();
  }

  void Run() {
    while (!server_.stopping()) {
      HttpRequest request;
      int errorStatus = 0;
      AwaitHead();
      if (!ReadRequest(request, errorStatus)) {
        if (errorStatus != 0) {
          HttpResponse response;
          response.SetStatusPage(errorStatus);
          std::uint64_t sent = 0;
          WriteResponse(request, response, false, sent);
          Log(request, response.status, sent);
        }
        break;
      }
      bool keepAlive = request.version == "HTTP/1.1";
      if (const auto* c = request.headers.Find("Connection");
          c && ContainsTokenIgnoreCase(*c, "close"))
        keepAlive = false;
      HttpResponse response = Answer(request);
      std::uint64_t sent = 0;
      const bool ok = WriteResponse(request, response, keepAlive, sent);
      Log(request, response.status, sent);
      if (!ok || !keepAlive) break;
    }
    LingeringClose();
  }

 private:
  HttpResponse Answer(const HttpRequest& request) {
    HttpResponse response;
    try {
      bool handled = false;
      for (const auto& handler : server_.handlers_) {
        if (handler->Handle(request, response)) {
          handled = true;
          break;
        }
        // A handler that declines may already have written to the response; the reset keeps its
        // leftovers out of the next handler's answer.
        response = HttpResponse();
      }
      if (!handled) response.SetStatusPage(404);
      // Filters also see the 404 page. The 500 page below is built after an exception has left
      // this block, so it goes out unfiltered, as do the error pages made in Run.
      for (const auto& filter : server_.filters_) filter->Filter(request, response);
    } catch (const std::exception&) {
      response = HttpResponse();
      response.SetStatusPage(500);
    }
    return response;
  }

  void Log(const HttpRequest& request, int status, std::uint64_t sent) {
    if (server_.accessLog_) server_.accessLog_(request, status, sent);
  }

  void AwaitHead() {
    std::lock_guard lock(connection_.mutex);
    connection_.awaitingHead = true;
    connection_.since = std::chrono::steady_clock::now();
  }

  // False when the accept loop already closed this connection to make room.
  bool TakeHead() {
    std::lock_guard lock(connection_.mutex);
    if (connection_.evicted) return false;
    connection_.awaitingHead = false;
    return true;
  }

  // False closes the connection; a non-zero `errorStatus` is answered first.
  bool ReadRequest(HttpRequest& request, int& errorStatus) {
    std::size_t headEnd;
    // The head's clock starts at its first byte, so an idle keep-alive connection is only
    // subject to the idle time-out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (headStart_) deadline = *headStart_ + server_.config_.headerTimeout;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > server_.config_.maxHeaderBytes) {
        errorStatus = 431;
        return false;
      }
      if (!buffer_.empty() && !deadline)
        deadline = std::chrono::steady_clock::now() + server_.config_.headerTimeout;
      bool timedOut = false;
      if (!FillBuffer(deadline, timedOut)) {
        if (timedOut) errorStatus = 408;
        return false;
      }
    }
    headStart_.reset();
    if (!TakeHead()) return false;
    if (headEnd > server_.config_.maxHeaderBytes) {
      errorStatus = 431;
      return false;
    }
    errorStatus = 400;
    std::string_view head(buffer_.data(), headEnd);
    const std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
      return false;
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    request.version = std::string(line.substr(sp2 + 1));
    if (!IsToken(request.method)) return false;
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
      if (request.version.starts_with("HTTP/")) errorStatus = 505;
      return false;
    }
    std::string_view target = request.target;
    if (target.starts_with("http://")) {
      const std::size_t slash = target.find('/', 7);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (!target.starts_with("/")) return false;
    const std::size_t q = target.find('?');
    auto path = PercentDecode(target.substr(0, q), false);
    if (!path || path->find('\0') != std::string::npos) return false;
    request.path = std::move(*path);
    if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));

    while (!head.empty()) {
      const std::size_t end = head.find("\r\n");
      std::string_view field = head.substr(0, end);
      head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
      const std::size_t colon = field.find(':');
      if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) return false;
      request.headers.Add(std::string(field.substr(0, colon)),
                          std::string(TrimSpaces(field.substr(colon + 1))));
    }
    buffer_.erase(0, headEnd + 4);

    if (request.headers.Find("Transfer-Encoding")) {
      errorStatus = 501;
      return false;
    }
    // Two different lengths leave the body's end ambiguous (a smuggling vector); repeats of
    // one value are harmless.
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : request.headers.items()) {
      if (!SameHeaderName(name, "Content-Length")) continue;
      auto parsed = ParseDecimal(value);
      if (!parsed || (length && *length != *parsed)) return false;
      length = parsed;
    }
    return ReadBody(request, length.value_or(0), errorStatus);
  }

  bool ReadBody(HttpRequest& request, std::uint64_t length, int& errorStatus) {
    if (length > server_.config_.maxBodyBytes) {
      errorStatus = 413;
      return false;
    }
    if (const auto* expect = request.headers.Find("Expect");
        expect && length > 0 && ContainsTokenIgnoreCase(*expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!SendAll(kContinue.data(), kContinue.size())) return errorStatus = 0, false;
    }
    while (buffer_.size() < length) {
      bool timedOut = false;
      if (!FillBuffer(std::nullopt, timedOut)) return errorStatus = 0, false;
    }
    request.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    errorStatus = 0;
    return true;
  }

  // Waits for and appends more bytes; false on end of stream, error, idle timeout, stop, or
  // at `deadline` (then with `timedOut` set).
  bool FillBuffer(std::optional<std::chrono::steady_clock::time_point> deadline, bool& timedOut) {
    auto waited = std::chrono::milliseconds(0);
    for (;;) {
      if (server_.stopping()) return false;
      int slice = kPollSliceMs;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          timedOut = true;
          return false;
        }
        slice = static_cast<int>(std::min<std::int64_t>(slice, left.count()));
      }
      // One blocking recv bounded by the slice (a poll first would double the system calls
      // of every keep-alive request); Stop shuts the socket down, which wakes it.
      SetReceiveTimeout(slice);
      std::array<char, 16 * 1024> chunk;
      const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waited += std::chrono::milliseconds(slice);
        if (waited >= server_.config_.idleTimeout) return false;
        continue;
      }
      if (n <= 0) return false;
      buffer_.append(chunk.data(), static_cast<std::size_t>(n));
      return true;
    }
  }

  void SetReceiveTimeout(int ms) {
    if (ms == receiveTimeoutMs_) return;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    receiveTimeoutMs_ = ms;
  }

  bool SendAll(const char* data, std::size_t size, int flags = 0) {
    while (size > 0) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | flags);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // False when the connection must end after this response.
  bool WriteResponse(const HttpRequest& request, HttpResponse& response, bool keepAlive,
                     std::uint64_t& bodySent) {
    const BodyDelivery& delivery = response.delivery;
    if (delivery.stall || delivery.cutAfter || delivery.endless) keepAlive = false;
    const std::uint64_t total = response.bodySize();
    if (!delivery.endless) response.headers.Set("Content-Length", std::to_string(total));
    response.headers.Set("Connection", keepAlive ? "keep-alive" : "close");
    if (!response.headers.Find("Server")) response.headers.Set("Server", "hearth-serve");

    std::string head = kiln::HttpStatusLine("HTTP/1.1", response.status) + "\r\n";
    for (const auto& [name, value] : response.headers.items()) head += name + ": " + value + "\r\n";
    head += "\r\n";
    const bool plainFile = response.file && !delivery.stall && !delivery.corrupt &&
                           !delivery.endless && delivery.bytesPerSecond == 0 &&
                           request.method != "HEAD";
    if (plainFile) return SendFile(head, response, keepAlive, bodySent);
    const bool plainBody = !response.file && !delivery.stall && !delivery.corrupt &&
                           !delivery.endless && !delivery.cutAfter && delivery.bytesPerSecond == 0;
    if (plainBody) {
      // A short text answer leaves in one segment with its head.
      if (request.method != "HEAD") head += response.body;
      if (!SendAll(head.data(), head.size())) return false;
      bodySent = request.method == "HEAD" ? 0 : total;
      return keepAlive;
    }
    if (!SendAll(head.data(), head.size())) return false;

    if (delivery.stall) {
      WaitForClientToLeave();
      return false;
    }
    if (request.method == "HEAD") return keepAlive;

    const std::uint64_t limit = delivery.cutAfter ? std::min(total, *delivery.cutAfter) : total;
    std::size_t chunkSize = kChunk;
    if (delivery.bytesPerSecond > 0)
      chunkSize = static_cast<std::size_t>(
          std::clamp<std::uint64_t>(delivery.bytesPerSecond / 10, 1, kChunk));
    std::string chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(
            chunkSize, delivery.endless ? chunkSize : std::max<std::uint64_t>(limit, 1))),
        '\0');
    chunkSize = chunk.size();
    const auto start = std::chrono::steady_clock::now();
    while (bodySent < limit) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, limit - bodySent));
      if (response.file) {
        std::size_t got = 0;
        while (got < n) {
          const ssize_t r = ::pread(response.file.get(), chunk.data() + got, n - got,
                                    static_cast<off_t>(response.offset + bodySent + got));
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) return false;  // the file shrank under us: end the response short
          got += static_cast<std::size_t>(r);
        }
      } else {
        std::memcpy(chunk.data(), response.body.data() + bodySent, n);
      }
      if (delivery.corrupt)
        for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(~chunk[i]);
      if (!SendAll(chunk.data(), n)) return false;
      bodySent += n;
      if (delivery.bytesPerSecond > 0) {
        const auto due =
            start + std::chrono::microseconds(bodySent * 1000000 / delivery.bytesPerSecond);
        const auto now = std::chrono::steady_clock::now();
        if (due > now &&
            !server_.SleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                              std::chrono::milliseconds(1)))
          return false;
      }
    }
    if (delivery.endless) {
      std::fill(chunk.begin(), chunk.end(), 'e');
      while (!server_.stopping() && SendAll(chunk.data(), chunk.size())) bodySent += chunk.size();
      return false;
    }
    return bodySent == total && keepAlive && !delivery.cutAfter;
  }

  // The head held back (MSG_MORE) to leave in the same segment as the file's first bytes,
  // which the kernel copies from the page cache itself.
  bool SendFile(const std::string& head, HttpResponse& response, bool keepAlive,
                std::uint64_t& bodySent) {
    const BodyDelivery& delivery = response.delivery;
    const std::uint64_t total = response.bodySize();
    const std::uint64_t limit = delivery.cutAfter ? std::min(total, *delivery.cutAfter) : total;
    if (!SendAll(head.data(), head.size(), limit > 0 ? MSG_MORE : 0)) return false;
    off_t offset = static_cast<off_t>(response.offset);
    while (bodySent < limit) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(limit - bodySent, std::uint64_t{1} << 30));
      const ssize_t r = ::sendfile(fd_, response.file.get(), &offset, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;  // a peer gone, or the file shrank under us: end it short
      bodySent += static_cast<std::uint64_t>(r);
    }
    return bodySent == total && keepAlive && !delivery.cutAfter;
  }

  // Discards what the client sends and returns when it closes, the socket fails or the server
  // stops; the idle timeout does not apply here.
  void WaitForClientToLeave() {
    std::array<char, 4096> scratch;
    while (!server_.stopping()) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, kPollSliceMs);
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) continue;
      const ssize_t n = ::recv(fd_, scratch.data(), scratch.size(), 0);
      if (n <= 0 && !(n < 0 && errno == EINTR)) return;
    }
  }

  // Half-close and drain briefly, so unread request bytes do not turn our FIN into a reset
  // that destroys the response still in flight.
  void LingeringClose() {
    ::shutdown(fd_, SHUT_WR);
    std::array<char, 4096> scratch;
    // At most five waits of 200 ms, so a client that keeps sending or never closes holds the
    // thread for about a second.
    for (int i = 0; i < 5 && !server_.stopping(); ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kPollSliceMs) <= 0) break;
      if (::recv(fd_, scratch.data(), scratch.size(), 0) <= 0) break;
    }
  }

  HttpServer& server_;
  struct Pending {
    HttpRequest request;
    HttpResponse response;
    bool keepAlive;
  };

  HttpServer::Connection& connection_;
  int fd_;
  // When the first byte of a head still incomplete arrived (on the event loop), and when the
  // loop last read anything.
  std::optional<std::chrono::steady_clock::time_point> headStart_;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  std::optional<Pending> pending_;
  int receiveTimeoutMs_ = -1;
  std::string buffer_;
};

HttpServer::HttpServer(HttpServerConfig config) : config_(std::move(config)) {}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::RunLoop(Loop& loop) {
  std::vector<Connection*> mine;
  std::array<epoll_event, 256> events;
  auto lastTick = std::chrono::steady_clock::now();
  auto handle = [&](Connection* c, ConnectionSession::Step step) {
    if (step == ConnectionSession::Step::Wait) return;
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    mine.erase(std::find(mine.begin(), mine.end(), c));
    if (step == ConnectionSession::Step::Close) {
      ::shutdown(c->fd, SHUT_WR);
      c->finished = true;  // the accept loop closes and frees it from here on
      Wake();
      return;
    }
    // The thread starts once it is stored: it takes the lock first.
    std::lock_guard lock(c->mutex);
    c->thread = std::thread([this, c] {
      { std::lock_guard started(c->mutex); }
      timeval none{0, 0};
      ::setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
      c->session->RunFromLoop();
      c->finished = true;
      Wake();
    });
  };
  while (!stopping()) {
    const int n =
        ::epoll_wait(loop.epoll, events.data(), static_cast<int>(events.size()), kPollSliceMs);
    if (n < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(loop.mutex);
      for (Connection* c : loop.incoming) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = c;
        if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, c->fd, &e) == 0) {
          mine.push_back(c);
        } else {
          c->finished = true;
          Wake();
        }
      }
      loop.incoming.clear();
    }
    if (stopping()) break;
    for (int i = 0; i < n; ++i) {
      auto* c = static_cast<Connection*>(events[static_cast<std::size_t>(i)].data.ptr);
      if (!c) {
        std::uint64_t drained;
        [[maybe_unused]] auto r = ::read(loop.wake, &drained, sizeof drained);
        continue;
      }
      if (std::find(mine.begin(), mine.end(), c) == mine.end()) continue;
      handle(c, c->session->OnReadable());
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTick >= std::chrono::milliseconds(kPollSliceMs)) {
      lastTick = now;
      for (Connection* c : std::vector<Connection*>(mine)) handle(c, c->session->OnTick(now));
    }
  }
}

void HttpServer::AddHandler(std::shared_ptr<HttpHandler> handler) {
  handlers_.push_back(std::move(handler));
}

void HttpServer::AddFilter(std::shared_ptr<ResponseFilter> filter) {
  filters_.push_back(std::move(filter));
}

void HttpServer::SetAccessLog(AccessLog log) {
  accessLog_ = std::move(log);
}

bool HttpServer::Start(std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(config_.port);
  if (::inet_pton(AF_INET, config_.host.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + config_.host;
    return false;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, SOMAXCONN) != 0) {
    error = std::string("bind ") + config_.host + ":" + std::to_string(config_.port) + ": " +
            std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t size = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  for (std::size_t i = 0; i < config_.eventLoops; ++i) {
    auto loop = std::make_unique<Loop>();
    loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    loop->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    if (loop->epoll < 0 || loop->wake < 0 ||
        ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &e) != 0) {
      error = std::string("epoll: ") + std::strerror(errno);
      for (int fd : {loop->epoll, loop->wake})
        if (fd >= 0) ::close(fd);
      for (auto& l : loops_)
        for (int fd : {l->epoll, l->wake}) ::close(fd);
      loops_.clear();
      ::close(listenFd_);
      listenFd_ = -1;
      return false;
    }
    loops_.push_back(std::move(loop));
  }
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  maxConnections_ = config_.maxConnections;
  if (maxConnections_ == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const std::size_t descriptors =
        limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
    maxConnections_ = descriptors > kDescriptorReserve + 1 + kDescriptorsPerConnection
                          ? (descriptors - kDescriptorReserve) / (1 + kDescriptorsPerConnection)
                          : 1;
  }
  stopping_ = false;
  // sendfile has no MSG_NOSIGNAL: the server's threads (and the ones they start) block SIGPIPE,
  // so a client leaving mid-file is an EPIPE here whatever the embedding process does with it.
  sigset_t brokenPipe, previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  for (auto& loop : loops_) loop->thread = std::thread([this, l = loop.get()] { RunLoop(*l); });
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void HttpServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (acceptThread_.joinable()) {
    Wake();
    acceptThread_.join();
  }
  for (auto& loop : loops_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(loop->wake, &one, sizeof one);
    if (loop->thread.joinable()) loop->thread.join();
  }
  Reap(true);
  for (auto& loop : loops_)
    for (int fd : {loop->epoll, loop->wake}) ::close(fd);
  loops_.clear();
  for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_, &spareFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void HttpServer::Wake() {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
}

bool HttpServer::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The wait yields true as soon as stopping_ is set and false when the time runs out, so the
  // result is inverted.
  return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void HttpServer::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& c = **it;
    if (!all && !c.finished) {
      ++it;
      continue;
    }
    // Shutting down the socket wakes a thread blocked in send or recv, so the join can complete.
    // Closing waits until after the join, so the thread never uses a descriptor number that has
    // been reused.
    if (!c.finished) ::shutdown(c.fd, SHUT_RDWR);
    if (c.thread.joinable()) c.thread.join();
    ::close(c.fd);
    it = connections_.erase(it);
  }
}

std::size_t HttpServer::LiveConnections() {
  std::size_t live = 0;
  for (const auto& c : connections_) {
    std::lock_guard lock(c->mutex);
    live += !c->finished && !c->evicted;
  }
  return live;
}

bool HttpServer::EvictIdle() {
  Connection* oldest = nullptr;
  for (const auto& c : connections_) {
    std::lock_guard lock(c->mutex);
    if (c->finished || c->evicted || !c->awaitingHead) continue;
    if (!oldest || c->since < oldest->since) oldest = c.get();
  }
  if (!oldest) return false;
  std::lock_guard lock(oldest->mutex);
  if (!oldest->awaitingHead) return false;  // its head arrived meanwhile
  oldest->evicted = true;
  ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

void HttpServer::RefuseWithoutDescriptors() {
  // The spare descriptor makes room to take the waiting client and close it cleanly; without
  // it the listening socket would stay readable and the loop would spin on EMFILE.
  if (spareFd_ >= 0) {
    ::close(spareFd_);
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // Read what it sent, so the close is an orderly end and not a reset.
      char scratch[4096];
      while (::recv(fd, scratch, sizeof scratch, 0) > 0) {
      }
      ::close(fd);
    }
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  // Until a connection ends and gives a descriptor back.
  pollfd p{wakeRead_, POLLIN, 0};
  ::poll(&p, 1, 10);
}

void HttpServer::AcceptLoop() {
  while (!stopping()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(fds, 2, 1000);
    if (r < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    Reap(false);
    if (stopping()) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) RefuseWithoutDescriptors();
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (LiveConnections() >= maxConnections_ && !EvictIdle()) {
      HttpResponse busy;
      busy.SetStatusPage(503);
      std::string reply =
          kiln::HttpStatusLine("HTTP/1.1", 503) +
          "\r\nConnection: close\r\nContent-Length: " + std::to_string(busy.body.size()) +
          "\r\n\r\n" + busy.body;
      [[maybe_unused]] auto n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    if (!loops_.empty()) {
      // A client that stops reading cannot hold a loop for long: its send fails, and the
      // connection ends on a thread of its own.
      timeval limit{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      raw->session = std::make_unique<ConnectionSession>(*this, *raw);
      Loop& loop = *loops_[nextLoop_++ % loops_.size()];
      {
        std::lock_guard lock(loop.mutex);
        loop.incoming.push_back(raw);
      }
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(loop.wake, &one, sizeof one);
      continue;
    }
    raw->thread = std::thread([this, raw] {
      ConnectionSession(*this, *raw).Run();
      raw->finished = true;
      Wake();
    });
  }
}

}  // namespace hearth::serve
