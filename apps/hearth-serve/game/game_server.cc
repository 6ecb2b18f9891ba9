/*
 * Serves framed TCP messages on loopback from one thread built around poll(). Start opens the
 * listeners and a wake pipe, then launches Loop::Run, which accepts connections and passes
 * readable ones to Serve. Serve cuts the byte stream into frames, Handle checks each frame and
 * picks the answer, and Reply builds and sends it. Failures only mark a connection as closing; Run
 * removes it at the end of the round. Stop writes to the pipe and joins the thread before the loop
 * state is destroyed.
 */
#include "hearth-serve/game/game_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "hearth/net/des_cbc.h"
#include "hearth/net/wire_format.h"

namespace hearth::serve {
namespace {

// Limits each wait for room in the socket buffer, not the whole send. The serving thread blocks
// meanwhile, so other connections wait too.
constexpr int kSendTimeoutMs = 1000;

// State of one client. `in` holds received bytes not yet consumed as whole frames, and `closing`
// asks Run to drop the connection once the current round is over.
struct Connection {
  UniqueFd fd;
  std::string peer;
  std::vector<std::uint8_t> in;
  std::int32_t nextSequence = 1;
  bool closing = false;
};

std::string PeerName(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  std::uint16_t port = 0;
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
  ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
  port = ntohs(a->sin6_port);
  // Brackets keep the colons of an IPv6 address apart from the one before the port, as in
  // "[::1]:80".
  std::string name = "[";
  name.append(host).append("]:").append(std::to_string(port));
  return name;
}

// Sends everything or answers false. The socket is non-blocking, so a short write continues from
// `sent` and a full buffer is waited on with poll. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE that could end the process.
bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kSendTimeoutMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Opens a non-blocking listener on the loopback address of the family. Answers the error text, or
// nullopt on success; `out` and `bound` are written only on success.
std::optional<std::string> Listen(int family, std::uint16_t port, UniqueFd& out,
                                  std::uint16_t& bound) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::string("socket: ") + std::strerror(errno);
  // Allows a restart on the same port while old connections still linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage addr{};
  socklen_t size;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof(sockaddr_in);
  } else {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = in6addr_loopback;
    size = sizeof(sockaddr_in6);
  }
  const char* name = family == AF_INET ? "127.0.0.1" : "::1";
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0)
    return std::string("bind ") + name + ":" + std::to_string(port) + ": " + std::strerror(errno);
  if (::listen(fd.get(), 64) != 0) return std::string("listen: ") + std::strerror(errno);
  // Asks the kernel for the actual port, which matters when the caller passed 0.
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  bound = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                            : ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  out = std::move(fd);
  return std::nullopt;
}

}  // namespace

// Everything the serving thread works on. Start fills the listeners before the thread exists, and
// Stop destroys the loop after joining it, so these members need no lock; only the owner's
// counters are read from other threads, and they are atomic.
struct GameServer::Loop {
  Loop(GameServer& owner)
      : owner(owner),
        options(owner.options_),
        secrets(FrameSecrets::FromSettings(options.settings)),
        des(secrets.desKey, secrets.desIv) {}

  void Log(const std::string& text) {
    if (options.log)
      options.log(text);
    else
      std::fprintf(stderr, "%s\n", text.c_str());
  }

  // Leaves the socket open for now: the flag stops Serve from reading further buffered frames, and
  // Run does the removal.
  void Reject(Connection& c, const std::string& why) {
    ++owner.rejected_;
    Log("game server: rejected frame from " + c.peer + ": " + why + "; closing");
    c.closing = true;
  }

  // The poll array is rebuilt each round as wake pipe, listeners, connections. Connection i
  // therefore sits at 1 + listeners + i: with two listeners, the third connection (i = 2) is at
  // index 5.
  void Run(int wakeFd) {
    std::vector<pollfd> fds;
    std::vector<Connection*> order;
    for (;;) {
      fds.clear();
      order.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      for (auto& l : listeners) fds.push_back({l.get(), POLLIN, 0});
      for (auto& c : connections) {
        fds.push_back({c.fd.get(), POLLIN, 0});
        order.push_back(&c);
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        Log(std::string("game server: poll: ") + std::strerror(errno));
        return;
      }
      // Checked before any traffic, so a stop request wins over pending work.
      if (fds[0].revents) return;
      for (std::size_t i = 0; i < listeners.size(); ++i)
        if (fds[1 + i].revents) Accept(listeners[i].get());
      // Accept may have added connections since the poll; `order` covers just those that were
      // polled. Its pointers stay valid because a std::list does not move its elements, and
      // nothing is removed before the line below.
      for (std::size_t i = 0; i < order.size(); ++i)
        if (fds[1 + listeners.size() + i].revents) Serve(*order[i]);
      connections.remove_if([](const Connection& c) { return c.closing; });
    }
  }

  // Takes connections until accept4 fails. The listener is non-blocking, so an empty queue ends
  // the loop instead of hanging the thread.
  void Accept(int listener) {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Without TCP_NODELAY, small replies could be held back until earlier data is acknowledged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection c;
      c.fd.Reset(fd);
      c.peer = PeerName(addr);
      connections.push_back(std::move(c));
      ++owner.connections_;
    }
  }

  // Reads once per round; data left in the socket makes the next poll return at once. A frame may
  // arrive in pieces or several together, so bytes are collected in c.in and cut there.
  void Serve(Connection& c) {
    std::uint8_t chunk[65536];
    ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      c.closing = true;
      return;
    }
    c.in.insert(c.in.end(), chunk, chunk + n);
    std::size_t pos = 0;
    while (!c.closing && c.in.size() - pos >= 4) {
      // The length does not count its own four bytes. Read as unsigned, a negative value such as
      // -1 becomes 4294967295 and fails the upper limit. The check comes before waiting for the
      // rest, so an oversized claim is refused without buffering its body.
      auto length = static_cast<std::uint32_t>(GetInt32LE(c.in.data() + pos));
      if (length < kClientHeaderSize - 4 || length > options.maxFrameLength) {
        Reject(c, "length " + std::to_string(length) + " out of range");
        break;
      }
      // The frame is incomplete: a length of 100 needs 104 bytes from pos. The partial bytes stay
      // for the next read.
      if (c.in.size() - pos - 4 < length) break;
      Handle(c, {c.in.data() + pos, length + 4u});
      pos += length + 4u;
    }
    // Erased only after the loop, because Handle works on spans that point into this buffer.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
  }

  // Reads the length at byte 0, the CRC at 4, the encrypted token at 8, the id at 16 and the error
  // code at 20. A frame counts as accepted, and gets an answer, only after all checks have passed.
  void Handle(Connection& c, std::span<const std::uint8_t> frame) {
    // The checksum starts with the secret prefix and then covers the frame from byte 8, leaving
    // out the length and the CRC field itself.
    uLong crc = ::crc32(0L, secrets.crcPrefix.data(), kCrcPrefixSize);
    crc = ::crc32(crc, frame.data() + 8, static_cast<uInt>(frame.size() - 8));
    auto sent = static_cast<std::uint32_t>(GetInt32LE(frame.data() + 4));
    if (sent != static_cast<std::uint32_t>(crc)) return Reject(c, "CRC mismatch");

    auto plain = des.DecryptFirstBlock(frame.subspan<8, 8>());
    std::int64_t seconds = GetInt32LE(plain.data());
    std::int32_t sequence = GetInt32LE(plain.data() + 4);
    auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
    // Both ends of the window are allowed: with a window of 300 and a server time of 1000, tokens
    // from 700 to 1300 pass.
    std::int64_t serverSeconds = TokenSeconds(now);
    if (seconds < serverSeconds - options.tokenWindow.count() ||
        seconds > serverSeconds + options.tokenWindow.count())
      return Reject(c, "token time " + std::to_string(seconds) + " outside the window around " +
                           std::to_string(serverSeconds));
    // The number must match exactly, so a repeated or skipped frame ends the connection.
    if (sequence != c.nextSequence)
      return Reject(c, "sequence " + std::to_string(sequence) + ", expected " +
                           std::to_string(c.nextSequence));
    std::int32_t error = GetInt32LE(frame.data() + 20);
    if (error != 0) return Reject(c, "error code " + std::to_string(error) + " from a client");
    ++c.nextSequence;
    ++owner.accepted_;

    std::int32_t id = GetInt32LE(frame.data() + 16);
    auto body = frame.subspan(kClientHeaderSize);
    const ReplyRule* rule = nullptr;
    if (options.script) {
      auto it = options.script->rules.find(id);
      if (it != options.script->rules.end()) rule = &it->second;
    }
    if (!rule) {
      if (!options.script || options.script->echoUnmatched) Reply(c, id, 0, body);
      return;
    }
    for (const ReplyFrame& r : rule->send) {
      // A failed send sets closing, and the rest of the script is then pointless.
      if (c.closing) break;
      if (r.raw) {
        if (!SendAll(c.fd.get(), r.bytes.data(), r.bytes.size())) c.closing = true;
        continue;
      }
      Reply(c, r.id.value_or(id), r.error, r.echo ? body : std::span<const std::uint8_t>(r.bytes));
    }
    if (rule->close) c.closing = true;
  }

  // The length field holds body size plus 8, for the id and error code but not itself: a 2-byte
  // body gives 10. `body` must not point into `out`, which is resized here and reused between
  // replies.
  void Reply(Connection& c, std::int32_t id, std::int32_t error,
             std::span<const std::uint8_t> body) {
    out.resize(kServerHeaderSize + body.size());
    PutInt32LE(out.data(), static_cast<std::int32_t>(body.size() + 8));
    PutInt32LE(out.data() + 4, id);
    PutInt32LE(out.data() + 8, error);
    if (!body.empty()) std::memcpy(out.data() + kServerHeaderSize, body.data(), body.size());
    if (!SendAll(c.fd.get(), out.data(), out.size())) {
      Log("game server: cannot send to " + c.peer + "; closing");
      c.closing = true;
    }
  }

  GameServer& owner;
  const GameServerOptions& options;
  // Must stay declared before `des`, whose constructor reads the key and IV from it.
  FrameSecrets secrets;
  DesCbc des;
  std::vector<UniqueFd> listeners;
  std::list<Connection> connections;
  std::vector<std::uint8_t> out;
};

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

// Joins the thread first; destroying a std::thread that is still joinable would terminate the
// process.
GameServer::~GameServer() {
  Stop();
}

// The error returns all come before loop_ is set, so a failed start can be tried again.
std::optional<std::string> GameServer::Start(std::uint16_t port) {
  if (loop_) return std::string("game server: already started");
  std::unique_ptr<Loop> loop;
  try {
    loop = std::make_unique<Loop>(*this);
  } catch (const std::exception& e) {
    return std::string("game server: ") + e.what();
  }
  UniqueFd v4;
  std::uint16_t bound = 0;
  if (auto e = Listen(AF_INET, port, v4, bound)) return "game server: " + *e;
  loop->listeners.push_back(std::move(v4));
  if (options_.ipv6) {
    UniqueFd v6;
    std::uint16_t bound6 = 0;
    // Uses the port the IPv4 listener got, so both families share one even when 0 was asked for.
    if (auto e = Listen(AF_INET6, bound, v6, bound6)) return "game server: " + *e;
    loop->listeners.push_back(std::move(v6));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return std::string("game server: pipe: ") + std::strerror(errno);
  wakeRead_.Reset(wake[0]);
  wakeWrite_.Reset(wake[1]);
  port_ = bound;
  loop_ = std::move(loop);
  // Started last, since Run uses the listeners, loop_ and the pipe immediately.
  thread_ = std::thread([this] { loop_->Run(wakeRead_.get()); });
  return std::nullopt;
}

// The byte in the pipe ends the endless poll. The join must precede the resets, because the thread
// uses the loop and the pipe until it returns.
void GameServer::Stop() {
  if (!loop_) return;
  char wake = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite_.get(), &wake, 1);
  if (thread_.joinable()) thread_.join();
  loop_.reset();
  wakeRead_.Reset();
  wakeWrite_.Reset();
}

}  // namespace hearth::serve
