/*
 * Keeps one web request pump per runtime and subscribes it to the engine's early update on the
 * first call; the subscription is stored beside the pump it calls.
 */
#include "hearth/assets/web_pump.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct WebPumpState {
  kiln::WebRequests web;
  kiln::Subscription pump;
  bool hooked = false;
};

}  // namespace

kiln::WebRequests& WebPump::Requests() {
  auto& s = Runtime::Current().State<WebPumpState>();
  if (!s.hooked) {
    s.hooked = true;
    if (auto* e = Runtime::Current().engine())
      s.pump = e->earlyUpdate.Subscribe([web = &s.web] { web->Pump(); });
  }
  return s.web;
}

}  // namespace hearth
