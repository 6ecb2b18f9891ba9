#pragma once
// The network pump: owns the one SocketClient, polls it once per frame and delivers queued
// network events to the scripts ("Network.OnConnect", "Network.OnDisconnect",
// "Network.OnSocket"), at most MAX_MSG_COUNT per frame, oldest first. The event queue and the
// record pool are class-level state kept in the current runtime, so they outlive a pump.
//
// Main thread only, except AddEvent, which any thread may call through the queue it returns
// from `events()` (Runtime::Current() is per thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hearth/net/message_pool.h"
#include "hearth/net/net_event_queue.h"
#include "hearth/net/script_caller.h"
#include "hearth/net/socket_client.h"

namespace hearth {

class NetManager;

struct NetState {
  NetEventQueue mEvents;
  MessagePool pool;
  NetManager* Instance = nullptr;
};

class NetManager {
 public:
  static constexpr int MAX_MSG_COUNT = 30;

  // Publishes itself as Instance(). `scripts` must outlive the pump.
  explicit NetManager(ScriptCaller& scripts, SocketClientOptions options = {});
  ~NetManager();
  NetManager(const NetManager&) = delete;
  NetManager& operator=(const NetManager&) = delete;

  // The published pump of the current runtime, or null.
  [[nodiscard]] static NetManager* Instance();
  // Queues an event of the current runtime for delivery.
  static void AddEvent(std::unique_ptr<MessageVo> vo);
  [[nodiscard]] static NetEventQueue& events();

  // Throws std::runtime_error when the host name cannot be resolved.
  void SendConnect(const std::string& ip, std::int32_t port);
  void Disconnect();
  void Reconnect();
  void SendMessage(std::int32_t msgID, std::optional<std::span<const std::uint8_t>> data);
  void CallMethod(std::string_view func, std::span<const ScriptArg> args);

  // Once per frame: read the socket, then deliver up to MAX_MSG_COUNT events.
  void Update();

  // Created on first use and kept for the pump's life.
  SocketClient& socketClient();

 private:
  ScriptCaller& scripts_;
  SocketClientOptions options_;
  NetState& state_;
  std::unique_ptr<SocketClient> socket_;
  std::unique_ptr<MessageVo> vo_;
};

}  // namespace hearth
