/*
 * Joins the socket client to the scripts through the NetState of the runtime current at
 * construction. Update drives it: the client's Read pushes events into the shared queue, then the
 * loop pops them and calls the script function for each one's kind. The connection methods forward
 * to the client, which socketClient creates when first needed, be it by Update itself.
 */
#include "hearth/net/net_manager.h"

#include <exception>

#include "hearth/net/net_entry_points.h"
#include "hearth/runtime/runtime.h"

namespace hearth {

NetManager::NetManager(ScriptCaller& scripts, SocketClientOptions options)
    : scripts_(scripts),
      options_(std::move(options)),
      state_(Runtime::Current().State<NetState>()) {
  state_.Instance = this;
}

NetManager::~NetManager() {
  if (socket_) socket_->Close();
  socket_.reset();
  // A newer pump may have published itself since; its entry must survive this one's end.
  if (state_.Instance == this) state_.Instance = nullptr;
}

NetManager* NetManager::Instance() {
  return Runtime::Current().State<NetState>().Instance;
}

void NetManager::AddEvent(std::unique_ptr<MessageVo> vo) {
  events().Push(std::move(vo));
}

NetEventQueue& NetManager::events() {
  return Runtime::Current().State<NetState>().mEvents;
}

SocketClient& NetManager::socketClient() {
  if (!socket_) socket_ = std::make_unique<SocketClient>(state_.mEvents, state_.pool, options_);
  return *socket_;
}

void NetManager::SendConnect(const std::string& ip, std::int32_t port) {
  socketClient().Connect(ip, port);
}

void NetManager::Disconnect() {
  socketClient().Close();
}

void NetManager::Reconnect() {
  socketClient().Reconnect();
}

void NetManager::SendMessage(std::int32_t msgID,
                             std::optional<std::span<const std::uint8_t>> data) {
  socketClient().SendMessage(msgID, data);
}

void NetManager::CallMethod(std::string_view func, std::span<const ScriptArg> args) {
  std::string path(entry::kNetworkTable);
  path.append(func);
  scripts_.CallFunction(path, args);
}

void NetManager::Update() {
  socketClient().Read();
  for (int i = 0; i < MAX_MSG_COUNT; ++i) {
    vo_ = state_.mEvents.Pop();
    if (!vo_) break;
    ScriptArg data;
    if (vo_->data)
      data = std::string_view(reinterpret_cast<const char*>(vo_->data->data()), vo_->data->size());
    // Scripts receive id, data and error code in that order; data stays nil for an event without a
    // body, such as OnConnect.
    const ScriptArg args[] = {std::int64_t{vo_->msgID}, data, std::int64_t{vo_->errorCode}};
    try {
      scripts_.CallFunction(NetEventFunction(vo_->eventType), args);
    } catch (const std::exception& e) {
      Runtime::Current().log().Error("Message Analysis Error: " + std::to_string(vo_->msgID) +
                                     "\n" + e.what());
    } catch (...) {
      Runtime::Current().log().Error("Message Analysis Error: " + std::to_string(vo_->msgID) +
                                     "\nunknown error");
    }
    // The string in args is a view into this record, so it goes back to the pool after the call,
    // failed or not.
    state_.pool.Push(std::move(vo_));
  }
}

}  // namespace hearth
