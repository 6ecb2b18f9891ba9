/*
 * Publishes the newest NetPump through the current Runtime; the weak reference lets Instance()
 * answer null once it is gone.
 */
#include "hearth/script/net_pump.h"

#include "hearth/runtime/runtime.h"

namespace hearth {

NetPump::NetPump(SocketClientOptions options) : net_(scripts_, std::move(options)) {
  Runtime::Current().State<NetPumpState>().instance = this;
}

NetPump* NetPump::Instance() {
  return Runtime::Current().State<NetPumpState>().instance.get();
}

}  // namespace hearth
