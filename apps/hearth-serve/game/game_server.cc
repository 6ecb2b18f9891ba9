/*
 * Runs a loopback TCP server that checks length-prefixed binary frames and answers them from a
 * script or by echo. Start opens the listeners and a wake pipe, then gives a Loop to one thread;
 * there Run polls, Accept adds connections, and Serve cuts input into frames for Handle, whose
 * replies go through Queue to Flush. The connection list and buffers belong to that thread, so
 * they need no lock. Functions that give up on a connection only set a flag, and Run removes it at
 * the end of a pass. Stop writes to the pipe and joins the thread before freeing the Loop.
 */
#include "hearth-serve/game/game_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "hearth/net/des_cbc.h"
#include "hearth/net/wire_format.h"

namespace hearth::serve {
namespace {

// Above this many unsent reply bytes a connection is not read, so a client that does not read
// is held back by its own send window instead of by the server's memory.
constexpr std::size_t kOutHighWater = 64 * 1024;
// Accept doubles its pause from the first value up to the longest: 10, 20, 40 ms and so on to 640,
// then 1000.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

using SteadyClock = std::chrono::steady_clock;

// One client's socket and buffers. `closing` drops it with whatever is unsent, while
// `closeAfterFlush` lets queued replies out first. Its address must stay fixed during a pass of
// Run, which keeps pointers to it.
struct Connection {
  UniqueFd fd;
  std::string peer;
  std::vector<std::uint8_t> in;
  std::int32_t nextSequence = 1;
  std::vector<std::uint8_t> out;  // replies not yet taken by the kernel, from `outPos`
  std::size_t outPos = 0;
  bool closing = false;          // drop now
  bool closeAfterFlush = false;  // read no more; drop once `out` is sent
  std::size_t inNeed = 0;        // input bytes held, a partial frame at its announced size
  std::size_t charged = 0;       // counted against the total bound
  SteadyClock::time_point lastHeard = SteadyClock::now();  // last byte read or sent

  std::size_t pendingOut() const { return out.size() - outPos; }
};

// Out of descriptors or kernel memory: waking again at once would only fail again.
bool ResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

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
  std::string name = "[";
  name.append(host).append("]:").append(std::to_string(port));
  return name;
}

// Returns an error text, or nullopt on success. `out` and `bound` are written only on success;
// otherwise the local descriptor closes itself.
std::optional<std::string> Listen(int family, std::uint16_t port, UniqueFd& out,
                                  std::uint16_t& bound) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::string("socket: ") + std::strerror(errno);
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
  // Port 0 lets the kernel choose, so the real port is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  bound = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                            : ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  out = std::move(fd);
  return std::nullopt;
}

}  // namespace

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

  void Reject(Connection& c, const std::string& why) {
    ++owner.rejected_;
    Log("game server: rejected frame from " + c.peer + ": " + why + "; closing");
    c.closeAfterFlush = true;
  }

  // Each pass rebuilds the poll set: the wake pipe, the listeners unless accepting is paused, then
  // one entry per connection. The connections begin at `first`, so order[i] matches fds[first +
  // i].
  void Run(int wakeFd) {
    std::vector<pollfd> fds;
    std::vector<Connection*> order;
    for (;;) {
      fds.clear();
      order.clear();
      fds.push_back({wakeFd, POLLIN, 0});
      const auto now = SteadyClock::now();
      // While accepting is paused the listeners are left out, since a waiting client would make
      // poll return at once and the loop would spin.
      const bool listening = now >= acceptPausedUntil;
      if (listening)
        for (auto& l : listeners) fds.push_back({l.get(), POLLIN, 0});
      const std::size_t first = fds.size();
      auto wakeAt = SteadyClock::time_point::max();
      if (!listening) wakeAt = acceptPausedUntil;
      for (auto& c : connections) {
        short events = c.pendingOut() > 0 ? POLLOUT : 0;
        if (!c.closeAfterFlush && c.pendingOut() < kOutHighWater) events |= POLLIN;
        fds.push_back({c.fd.get(), events, 0});
        order.push_back(&c);
        wakeAt = std::min(wakeAt, c.lastHeard + options.idleTimeout);
      }
      int timeout = -1;
      if (wakeAt != SteadyClock::time_point::max()) {
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and busy polling
        // until the deadline. The cap of 60000 ms only costs an extra pass.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        Log(std::string("game server: poll: ") + std::strerror(errno));
        return;
      }
      if (fds[0].revents) return;
      if (listening)
        for (std::size_t i = 0; i < listeners.size(); ++i)
          if (fds[1 + i].revents) Accept(listeners[i].get());
      const auto after = SteadyClock::now();
      // Connections accepted above are not in `order` and wait for the next pass. The pointers
      // stay valid because std::list does not move its elements when others are added.
      for (std::size_t i = 0; i < order.size(); ++i) {
        Connection& c = *order[i];
        const short revents = fds[first + i].revents;
        if (revents & POLLOUT) Flush(c);
        // Poll reports POLLHUP and POLLERR even when not asked for. A connection still being read
        // goes to Serve then, so that recv can take remaining bytes before it reports the end.
        if (!c.closing && (revents & (POLLIN | POLLHUP | POLLERR)) &&
            (fds[first + i].events & POLLIN))
          Serve(c);
        else if (!c.closing && (revents & (POLLHUP | POLLERR)))
          c.closing = true;  // nothing more can be sent
        if (!c.closing && revents == 0 && after - c.lastHeard >= options.idleTimeout) {
          Log("game server: " + c.peer + " idle; closing");
          c.closing = true;
        }
      }
      for (auto& c : connections) {
        if (c.closeAfterFlush && c.pendingOut() == 0) c.closing = true;
        if (c.closing) Charge(c, 0);
      }
      connections.remove_if([](const Connection& c) { return c.closing; });
    }
  }

  // Sets what `c` holds to `bytes`; false when a bound would be exceeded (nothing changes).
  bool Charge(Connection& c, std::size_t bytes) {
    // The old charge is swapped for the new one: with 1000 held, of which 300 by `c`, a charge of
    // 500 makes 1200. A charge that does not grow is accepted even above a bound, so releasing
    // memory cannot fail.
    const std::size_t total = held - c.charged + bytes;
    if (bytes > c.charged && (bytes > options.maxConnectionBytes || total > options.maxTotalBytes))
      return false;
    held = total;
    c.charged = bytes;
    owner.held_ = held;
    return true;
  }

  // Takes waiting clients until accept fails, which for a drained non-blocking listener is EAGAIN.
  // `options.accept`, when set, stands in for accept4 and must report failure the same way,
  // through a negative result and errno.
  void Accept(int listener) {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      auto* raw = reinterpret_cast<sockaddr*>(&addr);
      int fd = options.accept ? options.accept(listener, raw, &len, SOCK_NONBLOCK | SOCK_CLOEXEC)
                              : ::accept4(listener, raw, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (ResourceShortage(errno)) {
          if (acceptPause == std::chrono::milliseconds(0))
            Log(std::string("game server: accept: ") + std::strerror(errno) + "; pausing");
          acceptPause = std::clamp(acceptPause * 2, kFirstAcceptPause, kLongestAcceptPause);
          acceptPausedUntil = SteadyClock::now() + acceptPause;
        }
        return;
      }
      acceptPause = std::chrono::milliseconds(0);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection c;
      c.fd.Reset(fd);
      c.peer = PeerName(addr);
      connections.push_back(std::move(c));
      ++owner.connections_;
    }
  }

  void Serve(Connection& c) {
    std::uint8_t chunk[65536];
    ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      c.closing = true;
      return;
    }
    c.lastHeard = SteadyClock::now();
    c.in.insert(c.in.end(), chunk, chunk + n);
    c.inNeed = 0;  // frames handled below are consumed; what is left is charged after them
    std::size_t pos = 0;
    while (!c.closing && !c.closeAfterFlush && c.in.size() - pos >= 4) {
      // The length does not count its own 4 bytes. The cast turns a negative value into a very
      // large one for the upper bound to catch; the lower bound makes sure a frame has a full
      // header before Handle reads it.
      auto length = static_cast<std::uint32_t>(GetInt32LE(c.in.data() + pos));
      if (length < kClientHeaderSize - 4 || length > options.maxFrameLength) {
        Reject(c, "length " + std::to_string(length) + " out of range");
        break;
      }
      if (c.in.size() - pos - 4 < length) break;
      Handle(c, {c.in.data() + pos, length + 4u});
      pos += length + 4u;
    }
    // Consumed frames are cut off only now, because Handle works on spans into this buffer.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    if (c.in.empty()) c.in.shrink_to_fit();
    if (c.closing) return;
    // A frame being received is charged at its announced size from its first bytes, so
    // announcing many large frames cannot take more than the bounds allow.
    c.inNeed = c.in.size();
    // The length read here has passed the range check above, as a partial frame is what stopped
    // the loop. With 10 bytes held of a frame announcing 100, the need is 104.
    if (c.inNeed >= 4 && !c.closeAfterFlush)
      c.inNeed =
          std::max<std::size_t>(c.inNeed, static_cast<std::uint32_t>(GetInt32LE(c.in.data())) + 4u);
    Recharge(c);
    // Room for the whole frame at once: growing by doubling would hold up to twice the charge.
    if (!c.closing && c.in.capacity() < c.inNeed) c.in.reserve(c.inNeed);
  }

  void Recharge(Connection& c) {
    const std::size_t need = c.inNeed + c.pendingOut();
    if (c.closing || Charge(c, need)) return;
    Log("game server: " + c.peer + " would hold " + std::to_string(need) +
        " bytes, over the memory bound; closing");
    c.closing = true;
  }

  // Queues `head` then `body` for `c` and sends what the kernel takes now.
  void Queue(Connection& c, std::span<const std::uint8_t> head,
             std::span<const std::uint8_t> body = {}) {
    if (c.outPos > 0 && c.outPos >= c.out.size() / 2) {
      c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outPos));
      c.outPos = 0;
    }
    c.out.insert(c.out.end(), head.begin(), head.end());
    c.out.insert(c.out.end(), body.begin(), body.end());
    Flush(c);
  }

  // Sends until the kernel takes no more; the rest stays queued and makes Run ask for POLLOUT. A
  // successful send also counts as activity, so a slow reader is not taken for an idle one.
  void Flush(Connection& c) {
    while (c.pendingOut() > 0) {
      ssize_t n = ::send(c.fd.get(), c.out.data() + c.outPos, c.pendingOut(), MSG_NOSIGNAL);
      if (n > 0) {
        c.outPos += static_cast<std::size_t>(n);
        c.lastHeard = SteadyClock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Log("game server: cannot send to " + c.peer + "; closing");
      c.closing = true;
      return;
    }
    if (c.pendingOut() == 0) {
      c.out.clear();
      c.outPos = 0;
      if (c.out.capacity() > kOutHighWater) c.out.shrink_to_fit();
    }
    Recharge(c);
  }

  // Tests checksum, token time, sequence and error code in that order; the first mismatch rejects
  // the frame before the sequence advances. Layout: length at 0, CRC at 4, an encrypted block at 8
  // with time and sequence, id at 16, error code at 20, then the body.
  void Handle(Connection& c, std::span<const std::uint8_t> frame) {
    uLong crc = ::crc32(0L, secrets.crcPrefix.data(), kCrcPrefixSize);
    crc = ::crc32(crc, frame.data() + 8, static_cast<uInt>(frame.size() - 8));
    auto sent = static_cast<std::uint32_t>(GetInt32LE(frame.data() + 4));
    if (sent != static_cast<std::uint32_t>(crc)) return Reject(c, "CRC mismatch");

    auto plain = des.DecryptFirstBlock(frame.subspan<8, 8>());
    std::int64_t seconds = GetInt32LE(plain.data());
    std::int32_t sequence = GetInt32LE(plain.data() + 4);
    auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
    std::int64_t serverSeconds = TokenSeconds(now);
    // Both ends are allowed: with a window of 30 s and a server time of 1000, 970 to 1030 pass.
    if (seconds < serverSeconds - options.tokenWindow.count() ||
        seconds > serverSeconds + options.tokenWindow.count())
      return Reject(c, "token time " + std::to_string(seconds) + " outside the window around " +
                           std::to_string(serverSeconds));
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
    // With no script at all, or one that asks for it, a frame without a rule is echoed with its
    // own id; otherwise it gets no answer but still counts as accepted.
    if (!rule) {
      if (!options.script || options.script->echoUnmatched) Reply(c, id, 0, body);
      return;
    }
    for (const ReplyFrame& r : rule->send) {
      if (c.closing) break;
      if (r.raw) {
        Queue(c, r.bytes);
        continue;
      }
      Reply(c, r.id.value_or(id), r.error, r.echo ? body : std::span<const std::uint8_t>(r.bytes));
    }
    if (rule->close) c.closeAfterFlush = true;
  }

  void Reply(Connection& c, std::int32_t id, std::int32_t error,
             std::span<const std::uint8_t> body) {
    std::uint8_t head[kServerHeaderSize];
    // Counts id, error code and body but not itself: a 5-byte body announces 13.
    PutInt32LE(head, static_cast<std::int32_t>(body.size() + 8));
    PutInt32LE(head + 4, id);
    PutInt32LE(head + 8, error);
    Queue(c, head, body);
  }

  GameServer& owner;
  const GameServerOptions& options;
  // Must stay declared before `des`, which is built from it: members are initialised in
  // declaration order.
  FrameSecrets secrets;
  DesCbc des;
  std::vector<UniqueFd> listeners;
  std::list<Connection> connections;
  std::size_t held = 0;
  std::chrono::milliseconds acceptPause{0};
  SteadyClock::time_point acceptPausedUntil;
};

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

GameServer::~GameServer() {
  Stop();
}

// Returns an error text, or nullopt once the thread is started. Sockets and pipe are opened into
// locals first, so when one fails the server stays unstarted and Start can be called again.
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
    // Uses the port bound for IPv4, so both addresses share it even when `port` was 0.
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
  thread_ = std::thread([this] { loop_->Run(wakeRead_.get()); });
  return std::nullopt;
}

// Does nothing when not started. Must not be called from the log, clock or accept callbacks: they
// run on the loop's thread, which cannot join itself.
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
