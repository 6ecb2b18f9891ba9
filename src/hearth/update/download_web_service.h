#pragma once
// The one web-request pump of a runtime. Every subsystem that fetches over HTTP (downloads,
// the central configuration exchange, deferred updates) sends its requests to
// `WebService::Requests()`. The pump lives in the current runtime's state; on a runtime made
// on an engine it is pumped from the engine's early-update hook, once per frame, so request
// callbacks arrive between frames on the main thread. Without an engine the owner pumps it by
// hand (`Requests().Pump()`). Destroyed with the runtime, which aborts unfinished requests.
// Main thread only.

#include <memory>

#include "kiln/core/event.h"
#include "kiln/web/web_requests.h"

namespace hearth {

class WebService {
 public:
  // The pump of the current runtime, created (and hooked to its engine) on first use.
  static kiln::WebRequests& Requests();
  // Whether the current runtime's pump is driven by an engine's frames.
  static bool pumpedByEngine();
};

struct WebServiceState {
  // The subscription goes first on destruction, so the engine never pumps a dead pump.
  std::unique_ptr<kiln::WebRequests> requests;
  kiln::Subscription pump;
};

}  // namespace hearth
