#include "hearth/runtime/web_pump.h"

#include <memory>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct WebPumpState {
  // The subscription goes first on destruction, so the hook never sees a dead pump.
  std::unique_ptr<kiln::WebRequests> web;
  kiln::Subscription pump;
};

}  // namespace

kiln::WebRequests& WebPump::Requests() {
  Runtime& rt = Runtime::Current();
  auto& s = rt.State<WebPumpState>();
  if (!s.web) {
    s.web = std::make_unique<kiln::WebRequests>();
    const Settings& settings = rt.settings();
    s.web->SetTimeouts({.connect = std::chrono::milliseconds(settings.connectTimeoutMs),
                        .stall = std::chrono::milliseconds(settings.stallTimeoutMs),
                        .total = std::chrono::milliseconds(settings.totalTimeoutMs)});
    s.web->SetCaFile(settings.webCaFile);
    if (kiln::Engine* engine = rt.engine())
      s.pump = engine->earlyUpdate.Subscribe([web = s.web.get()] { web->Pump(); });
  }
  return *s.web;
}

}  // namespace hearth
