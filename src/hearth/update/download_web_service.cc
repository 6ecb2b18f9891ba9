/*
 * Creates the current runtime's request pump on the first call and answers the same one
 * afterwards; the engine hook is made only at that creation, if an engine exists then.
 */
#include "hearth/update/download_web_service.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {

kiln::WebRequests& WebService::Requests() {
  auto& rt = Runtime::Current();
  auto& s = rt.State<WebServiceState>();
  if (!s.requests) {
    s.requests = std::make_unique<kiln::WebRequests>();
    if (kiln::Engine* engine = rt.engine())
      s.pump = engine->earlyUpdate.Subscribe([web = s.requests.get()] { web->Pump(); });
  }
  return *s.requests;
}

bool WebService::pumpedByEngine() {
  return Runtime::Current().State<WebServiceState>().pump.active();
}

}  // namespace hearth
