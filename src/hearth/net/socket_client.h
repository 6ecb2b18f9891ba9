#pragma once
// The client end of the one TCP connection to the game server. It frames outgoing messages
// (length, CRC-32, DES freshness token, id, error code, payload), cuts the incoming stream
// into server frames and turns connection changes and incoming frames into events posted to
// the pump's queue.
//
// Threads: every method is for the main thread (the one whose hearth::Runtime is current when
// the client is made). A connection attempt completes on one worker thread that only hands
// over the connected socket and posts its event to the queue; Close() cancels a pending
// attempt and waits for that thread, so no attempt outlives the client.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hearth/net/byte_array_buffer.h"
#include "hearth/net/message_pool.h"
#include "hearth/net/net_event_queue.h"
#include "hearth/net/unique_fd.h"
#include "hearth/net/wire_format.h"
#include "kiln/core/log.h"

namespace hearth {

struct SocketClientOptions {
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  Clock clock;  // time of the freshness token; empty: the system clock
  std::int32_t maxFrameLength = ByteArrayBuffer::kDefaultMaxLength;  // larger incoming L fails
  std::chrono::milliseconds ioTimeout{1000};                         // send and receive time-outs
  std::chrono::milliseconds connectTimeout{10000};                   // per resolved address
  // While more frames than this wait undecoded or undelivered, or their bytes exceed
  // `maxPendingBytes`, the socket is not read: the kernel's window then holds the server back.
  std::size_t maxPendingFrames = 2048;
  std::size_t maxPendingBytes = 1u << 20;
};

class SocketClient {
 public:
  static constexpr std::size_t MAX_READ = 20480;
  static constexpr int bagMax = 30;
  // The stopwatch of a read pass (debug switch on): from the start of Read to the first read
  // that cuts a frame; it warns past the default threshold.
  static constexpr std::string_view kReadTimingKey = "NetStream.OnRead";

  // Reads the frame secrets from the current runtime's settings (throws
  // std::invalid_argument when they have the wrong size, std::runtime_error when DES is not
  // available). `events` and `pool` must outlive the client.
  SocketClient(NetEventQueue& events, MessagePool& pool, SocketClientOptions options = {});
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Starts an attempt to reach `ip` (a name or an address) at `port`, trying each resolved
  // address in turn. Its outcome arrives as an OnConnect or OnDisconnect/ConnectFail event.
  // Throws std::runtime_error when the name cannot be resolved at all.
  void Connect(const std::string& ip, std::int32_t port);
  // Drops the connection or the pending attempt without an event.
  void Close();
  void Reconnect();
  [[nodiscard]] bool IsConnect() const;

  // Sends one frame synchronously; dropped when not connected.
  void SendMessage(std::int32_t msgID, std::optional<std::span<const std::uint8_t>> msgData);
  // Once per application frame: at most one non-blocking read (none while the backlog is over
  // its bounds), then at most `bagMax` frames decoded into events.
  void Read();

  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] std::int32_t port() const { return port_; }
  [[nodiscard]] std::int32_t sendCount() const { return sendCount_.load(); }
  // Complete frames received but not yet decoded, and their bytes.
  [[nodiscard]] std::size_t pendingFrames() const { return buffer_.frames(); }
  [[nodiscard]] std::size_t pendingBytes() const { return buffer_.frameBytes(); }

 private:
  struct Address;
  struct Attempt;

  void RunAttempt(std::uint64_t generation, std::vector<Address> addresses, int wakeFd);
  [[nodiscard]] int CurrentFd() const;
  // False when the connection was dropped.
  [[nodiscard]] bool Receive(int fd);
  [[nodiscard]] bool BacklogFull() const;
  // Turns the oldest whole frame into an event and drops it from the buffer.
  void DeliverFrame();
  void OnReceive(std::span<const std::uint8_t> frame);
  void OnDisconnect(ENetError errorCode, std::string_view errorMsg);
  void PostDisconnect(ENetError errorCode);
  void LogWithStack(std::string_view message, std::string_view where);

  NetEventQueue& events_;
  MessagePool& pool_;
  kiln::Log& log_;
  SocketClientOptions options_;

  // Shared with the attempt thread.
  mutable std::mutex mutex_;
  UniqueFd client_;
  std::uint64_t generation_ = 0;
  std::atomic<std::int32_t> sendCount_{0};

  std::unique_ptr<Attempt> attempt_;
  std::array<std::uint8_t, MAX_READ> byteBuffer_{};
  std::string server_;
  std::int32_t port_ = 0;
  ClientFrameWriter writer_;
  std::vector<std::uint8_t> frame_;
  ByteArrayBuffer buffer_;
};

}  // namespace hearth
