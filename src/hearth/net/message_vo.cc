/*
 * Maps an event kind to its script function name; a value outside the enum falls back to
 * "OnSocket".
 */
#include "hearth/net/message_vo.h"

namespace hearth {

std::string_view NetEventTypeName(NetEventType type) {
  switch (type) {
    case NetEventType::OnConnect:
      return "OnConnect";
    case NetEventType::OnDisconnect:
      return "OnDisconnect";
    case NetEventType::OnSocket:
      return "OnSocket";
  }
  return "OnSocket";
}

}  // namespace hearth
