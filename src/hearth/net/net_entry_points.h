#pragma once
// The script functions the network pump delivers its events to. They belong to the table of
// entry points (hearth/script/entry_points.h), which takes them from here so that the names
// the pump calls are the names the table lists. Constant data; any thread.

#include <string_view>

#include "hearth/net/message_vo.h"

namespace hearth {

namespace entry {
// The global table the network functions live in; a name T.F there is a plain path.
inline constexpr std::string_view kNetworkTable = "Network.";
inline constexpr std::string_view kNetworkOnConnect = "Network.OnConnect";
inline constexpr std::string_view kNetworkOnDisconnect = "Network.OnDisconnect";
inline constexpr std::string_view kNetworkOnSocket = "Network.OnSocket";
}  // namespace entry

// The function that receives events of this kind.
constexpr std::string_view NetEventFunction(NetEventType type) {
  switch (type) {
    case NetEventType::OnConnect:
      return entry::kNetworkOnConnect;
    case NetEventType::OnDisconnect:
      return entry::kNetworkOnDisconnect;
    case NetEventType::OnSocket:
      return entry::kNetworkOnSocket;
  }
  return entry::kNetworkOnSocket;
}

}  // namespace hearth
