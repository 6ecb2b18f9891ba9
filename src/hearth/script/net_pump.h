#pragma once
// The network pump as a component of the manager object: owns the NetManager (and its socket
// client), calls the scripts through LumoManager, and pumps once per frame. Scripts see it as
// `hearth.NetManager`. Published as Instance() while it lives. Main thread only.

#include "hearth/net/net_manager.h"
#include "hearth/script/lumo_script_caller.h"
#include "kiln/core/component.h"

namespace hearth {

class NetPump;

struct NetPumpState {
  kiln::Weak<NetPump> instance;
};

class NetPump : public kiln::Component {
 public:
  explicit NetPump(SocketClientOptions options = {});

  [[nodiscard]] static NetPump* Instance();
  [[nodiscard]] NetManager& manager() { return net_; }

 protected:
  void Update() override { net_.Update(); }

 private:
  LumoScriptCaller scripts_;
  NetManager net_;
};

}  // namespace hearth
