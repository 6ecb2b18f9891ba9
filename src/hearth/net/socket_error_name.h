#pragma once
// Names of socket error statuses as the log shows them ("Send Fail: TimedOut").

#include <string_view>

namespace hearth {

[[nodiscard]] std::string_view SocketErrorName(int errnoValue);

}  // namespace hearth
