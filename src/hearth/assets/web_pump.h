#pragma once
// The web request pump of the current runtime: one kiln::WebRequests, pumped from the
// engine's early-update hook from the first use on. Main thread only.

#include "kiln/web/web_requests.h"

namespace hearth {

class WebPump {
 public:
  // The pump, hooked to the runtime's engine (when it has one) on first use.
  static kiln::WebRequests& Requests();
};

}  // namespace hearth
