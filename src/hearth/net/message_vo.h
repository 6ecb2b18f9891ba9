#pragma once
// The network events handed to the scripts, and the code spaces shared with them: the event
// kind (whose name is also the name of the script function that receives it) and the error
// code of a disconnection. Plain values; no thread-safety of their own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hearth {

enum class NetEventType : std::int32_t { OnConnect = 0, OnDisconnect = 1, OnSocket = 2 };

enum class ENetError : std::int32_t {
  ClientClose = 0,
  ConnectFail = 1,
  ReceiveFail = 2,
  SendFail = 3,
  Abort = 4,
  TimeOut = 5,
};

// "OnConnect", "OnDisconnect" or "OnSocket".
std::string_view NetEventTypeName(NetEventType type);

struct MessageVo {
  NetEventType eventType = NetEventType::OnSocket;
  std::int32_t msgID = 0;
  std::int32_t errorCode = 0;
  std::optional<std::vector<std::uint8_t>> data;

  void Reset() { *this = MessageVo{}; }
};

}  // namespace hearth
