/*
 * Runs one TCP connection and turns what happens on it into queued events. Connect resolves the
 * name and starts RunAttempt on a worker thread, which tries the addresses and hands the socket
 * over in client_ under mutex_. From then on the main thread works alone: SendMessage builds and
 * writes a frame, while Read receives bytes, has buffer_ cut them and posts up to bagMax frames. A
 * lost connection goes through OnDisconnect, which delivers the whole frames, closes and posts the
 * event. generation_ tells a finishing attempt whether it is still wanted.
 */
#include "hearth/net/socket_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "hearth/diag/debug_util.h"
#include "hearth/net/byte_code.h"
#include "hearth/net/socket_error_name.h"
#include "hearth/runtime/runtime.h"

namespace hearth {

struct SocketClient::Address {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family = AF_INET;
};

// Close joins the thread before this is destroyed: destroying a std::thread that is still joinable
// ends the process, and the worker polls wakeRead until it returns.
struct SocketClient::Attempt {
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  std::thread thread;
};

namespace {

std::string ErrnoText(int err) {
  return std::string(std::strerror(err));
}

timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Blocking from here on, with the I/O time-outs and no-delay: reads never wait (each recv
// is MSG_DONTWAIT), sends wait at most the time-out.
bool ConfigureConnected(int fd, std::chrono::milliseconds ioTimeout) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return false;
  timeval tv = ToTimeval(ioTimeout);
  int one = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

// Allocates its record instead of using the pool, because RunAttempt calls this on the worker and
// the pool belongs to the main thread. data stays unset.
std::unique_ptr<MessageVo> ConnectionEvent(NetEventType type, ENetError error) {
  auto vo = std::make_unique<MessageVo>();
  vo->eventType = type;
  vo->errorCode = static_cast<std::int32_t>(error);
  return vo;
}

}  // namespace

SocketClient::SocketClient(NetEventQueue& events, MessagePool& pool, SocketClientOptions options)
    : events_(events),
      pool_(pool),
      log_(Runtime::Current().log()),
      options_(std::move(options)),
      writer_(FrameSecrets::FromSettings(Runtime::Current().settings())),
      buffer_(options_.maxFrameLength) {
  if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
}

SocketClient::~SocketClient() {
  Close();
}

void SocketClient::Connect(const std::string& ip, std::int32_t port) {
  server_ = ip;
  port_ = port;
  Close();

  if (port < 0 || port > 65535) {
    LogWithStack("port " + std::to_string(port) + " is out of range", "Connect");
    PostDisconnect(ENetError::ConnectFail);
    return;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(ip.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw std::runtime_error("cannot resolve " + ip + ": " + ::gai_strerror(rc));
  std::vector<Address> addresses;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    Address a;
    // Copied because freeaddrinfo releases the list before the worker reads the addresses.
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.size = ai->ai_addrlen;
    a.family = ai->ai_family;
    addresses.push_back(a);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) {
    log_.Error("host invalid");
    return;
  }

  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    LogWithStack("cannot start the connection: " + ErrnoText(errno), "Connect");
    PostDisconnect(ENetError::ConnectFail);
    return;
  }
  auto attempt = std::make_unique<Attempt>();
  attempt->wakeRead.Reset(wake[0]);
  attempt->wakeWrite.Reset(wake[1]);
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    // On a fresh client, Close has made this 1 and the attempt gets 2; a later Close makes it 3,
    // so the worker's 2 no longer matches and it posts nothing.
    generation = ++generation_;
  }
  try {
    attempt->thread = std::thread(&SocketClient::RunAttempt, this, generation, std::move(addresses),
                                  attempt->wakeRead.get());
  } catch (const std::system_error& e) {
    LogWithStack(std::string("cannot start the connection: ") + e.what(), "Connect");
    PostDisconnect(ENetError::ConnectFail);
    return;
  }
  attempt_ = std::move(attempt);
}

void SocketClient::RunAttempt(std::uint64_t generation, std::vector<Address> addresses,
                              int wakeFd) {
  UniqueFd connected;
  for (const Address& address : addresses) {
    UniqueFd fd(::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.size);
    if (rc != 0 && errno != EINPROGRESS) continue;
    if (rc != 0) {
      // The second entry lets Close interrupt the wait. The time-out starts anew for each address,
      // so three silent ones at the default 10000 ms take about 30 s.
      pollfd fds[2] = {{fd.get(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
      int ready;
      do {
        ready = ::poll(fds, 2, static_cast<int>(options_.connectTimeout.count()));
      } while (ready < 0 && errno == EINTR);
      if (fds[1].revents != 0) return;  // cancelled by Close()
      if (ready <= 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      // POLLOUT also fires when the connect fails; SO_ERROR holds the actual result.
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) continue;
    }
    if (!ConfigureConnected(fd.get(), options_.ioTimeout)) continue;
    connected = std::move(fd);
    break;
  }
  // The hand-over and the event are one step under the lock, so a Close() that races with
  // the completion either sees the socket or silences the event.
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  // Makes the first message of each connection carry sequence 1. The main thread counts without
  // the lock, hence the atomic.
  sendCount_ = 0;
  if (connected) {
    // Stored before the event is posted, so a script handling OnConnect can already send.
    // ClientClose in that event is just the value 0.
    client_ = std::move(connected);
    events_.Push(ConnectionEvent(NetEventType::OnConnect, ENetError::ClientClose));
  } else {
    events_.Push(ConnectionEvent(NetEventType::OnDisconnect, ENetError::ConnectFail));
  }
}

void SocketClient::Close() {
  UniqueFd fd;
  {
    // The lock is released before the join below, since the worker needs it to finish and would
    // otherwise never return.
    std::lock_guard lock(mutex_);
    ++generation_;
    fd = std::move(client_);
  }
  if (attempt_) {
    char wake = 1;
    // The worker never reads this byte, so it also stops one that is between addresses: its next
    // poll returns at once.
    [[maybe_unused]] auto n = ::write(attempt_->wakeWrite.get(), &wake, 1);
    if (attempt_->thread.joinable()) attempt_->thread.join();
    attempt_.reset();
  }
  fd.Reset();
  buffer_.clear();
}

void SocketClient::Reconnect() {
  if (server_.empty()) return;
  Close();
  Connect(server_, port_);
}

bool SocketClient::IsConnect() const {
  return CurrentFd() >= 0;
}

int SocketClient::CurrentFd() const {
  std::lock_guard lock(mutex_);
  return client_.get();
}

void SocketClient::SendMessage(std::int32_t msgID,
                               std::optional<std::span<const std::uint8_t>> msgData) {
  int fd = CurrentFd();
  if (fd < 0) return;
  std::int32_t sequence = ++sendCount_;
  try {
    writer_.Build(msgID, msgData.value_or(std::span<const std::uint8_t>{}), sequence,
                  TokenSeconds(options_.clock()), frame_);
  } catch (const std::exception& e) {
    LogWithStack(e.what(), "SendMessage");
    OnDisconnect(ENetError::SendFail, e.what());
    return;
  }
  std::size_t sent = 0;
  while (sent < frame_.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end the
    // process. send may take only part of the frame, hence the loop.
    ssize_t n = ::send(fd, frame_.data() + sent, frame_.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    int error = n < 0 ? errno : EPIPE;
    if (error == EINTR) continue;
    log_.Error("Send Fail: " + std::string(SocketErrorName(error)));
    // Part of the frame is on the wire: the server can no longer find frame boundaries.
    if (sent > 0) {
      // After 40 bytes of a 100-byte frame the connection ends here; with none sent the boundary
      // is intact, so just this message is lost and the connection stays.
      std::string message = "frame cut after " + std::to_string(sent) + " bytes";
      LogWithStack(message, "SendMessage");
      OnDisconnect(ENetError::SendFail, message);
    }
    return;
  }
}

void SocketClient::Read() {
  int fd = CurrentFd();
  if (fd < 0) return;
  DebugUtil::Start(std::string(kReadTimingKey));
  // A full backlog skips the receive but still delivers below. When Receive reports a drop,
  // OnDisconnect has already emptied the buffer.
  if (!BacklogFull() && !Receive(fd)) return;
  for (int i = 0; i < bagMax && buffer_.frames() > 0; ++i) DeliverFrame();
}

// One read can cut up to MAX_READ / 12 frames while only bagMax leave per frame, so a flood of
// small frames would otherwise grow the backlog without limit.
bool SocketClient::BacklogFull() const {
  // Decoding a frame moves it from buffer_ to events_, so the sum falls mainly as the pump pops
  // events. frameBytes leaves out the incomplete tail; otherwise a 2 MiB frame could never finish
  // under the default 1 MiB bound.
  return buffer_.frames() + events_.size() >= options_.maxPendingFrames ||
         buffer_.frameBytes() >= options_.maxPendingBytes;
}

void SocketClient::DeliverFrame() {
  // The span points into buffer_, so OnReceive must copy the body before pop. A frame it rejects
  // is popped as well.
  OnReceive(buffer_.front());
  buffer_.pop();
}

bool SocketClient::Receive(int fd) {
  // No poll first: a non-blocking recv answers "nothing yet" (EAGAIN) by itself, and the
  // extra system call per read was a third of the receive path's cost.
  ssize_t n = ::recv(fd, byteBuffer_.data(), MAX_READ, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    std::string message = ErrnoText(errno);
    LogWithStack(message, "Read");
    OnDisconnect(ENetError::ReceiveFail, message);
    return false;
  }
  if (n == 0) {
    OnDisconnect(ENetError::ReceiveFail, "bytesRead < 1");
    return false;
  }
  const std::size_t framesBefore = buffer_.frames();
  buffer_.pushByteArray({byteBuffer_.data(), static_cast<std::size_t>(n)});
  // The read is timed up to the one that completes a frame.
  if (buffer_.frames() > framesBefore) DebugUtil::Stop(std::string(kReadTimingKey), 0, "");
  if (buffer_.invalid()) {
    // Built before OnDisconnect, whose Close resets invalidLength() to 0.
    std::string message = "invalid frame length " + std::to_string(buffer_.invalidLength());
    LogWithStack(message, "Read");
    OnDisconnect(ENetError::ReceiveFail, message);
    return false;
  }
  return true;
}

// Decoded straight from the reassembly buffer into the event, the body copied once (as
// ByteCode::FromFrame decodes it: an empty body reads as the default zero body).
void SocketClient::OnReceive(std::span<const std::uint8_t> frame) {
  if (frame.size() < kServerHeaderSize) {
    log_.Error("Message frame too short: " + std::to_string(frame.size()) + " bytes");
    return;
  }
  auto vo = pool_.Pop();
  vo->eventType = NetEventType::OnSocket;
  // Bytes 0-3 are the length, 4-7 the id, 8-11 the error code. A length field of 13 makes a
  // 17-byte frame with a 5-byte body.
  vo->msgID = GetInt32LE(frame.data() + 4);
  vo->errorCode = GetInt32LE(frame.data() + 8);
  if (frame.size() > kServerHeaderSize)
    vo->data.emplace(frame.begin() + kServerHeaderSize, frame.end());
  else
    vo->data.emplace(ByteCode::kDefaultBodySize, std::uint8_t{0});
  events_.Push(std::move(vo));
}

void SocketClient::OnDisconnect(ENetError errorCode, std::string_view) {
  // Frames that arrived whole before the failure still reach the scripts, ahead of it.
  while (buffer_.frames() > 0) DeliverFrame();
  // Close clears buffer_, so the loop above ignores bagMax and drains it first; posting last puts
  // the event behind those frames.
  Close();
  PostDisconnect(errorCode);
}

void SocketClient::PostDisconnect(ENetError errorCode) {
  events_.Push(ConnectionEvent(NetEventType::OnDisconnect, errorCode));
}

// Adds one line naming `where`; no stack is walked.
void SocketClient::LogWithStack(std::string_view message, std::string_view where) {
  log_.Error(std::string(message) + "\n  at hearth::SocketClient::" + std::string(where));
}

}  // namespace hearth
