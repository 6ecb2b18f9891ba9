#pragma once
// The one web-request pump of the current runtime: a kiln::WebRequests created on first use
// and pumped from the engine's earlyUpdate hook, so every subsystem's requests advance once
// per frame without each of them owning a pump. It sits in the runtime so that every
// subsystem (the update system included) can reach it without depending on the boot. Lives
// and dies with the runtime (its unfinished requests end "Request aborted" then). Main thread
// only.

#include "kiln/web/web_requests.h"

namespace hearth {

class WebPump {
 public:
  // The pump; the first call hooks it to the runtime's engine (when it has one).
  static kiln::WebRequests& Requests();
};

}  // namespace hearth
