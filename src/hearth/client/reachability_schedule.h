#pragma once
// A scripted network for headless runs: sets the engine's reachability value (what the
// update's network monitor samples) step by step, each step once its trigger holds, so a test
// can lose and regain the network at a chosen point of an update. Nothing is cut for real; the
// client sees what a phone sees when its radio drops, through the one value it reads.
//
// Schedule syntax (the value of `hearth run --reachability`): steps separated by ",", each
// VALUE@TRIGGER with VALUE 0 (not reachable), 1 (carrier data) or 2 (local network) and
// TRIGGER one of
//   frame:N    from frame N of the run on
//   bytes:N    once the update's main downloader has received N bytes in this run
//   after:S    S seconds (real time) after the previous step, or after the start
//   step:N     once the update controller is in state N (its Step value, e.g. 5 Version)
// Steps apply in order, at most one per frame; each applied step is logged as
// "reachability: VALUE (TRIGGER)". Pumped from the engine's early update while the object
// lives. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/application.h"
#include "kiln/core/event.h"

namespace kiln {
class Engine;
}

namespace hearth {

struct ReachabilityStep {
  enum class Trigger { Frame, Bytes, After, Step };
  kiln::NetworkReachability value = kiln::NetworkReachability::NotReachable;
  Trigger trigger = Trigger::Frame;
  double amount = 0;
  std::string text;  // the trigger as written, for the log
};

// Nullopt, with the reason in `error`, for a text not in the syntax above.
[[nodiscard]] std::optional<std::vector<ReachabilityStep>> ParseReachabilitySchedule(
    std::string_view text, std::string& error);

class ReachabilitySchedule {
 public:
  ReachabilitySchedule(kiln::Engine& engine, std::vector<ReachabilityStep> steps);
  ReachabilitySchedule(const ReachabilitySchedule&) = delete;
  ReachabilitySchedule& operator=(const ReachabilitySchedule&) = delete;

  void Pump();

 private:
  [[nodiscard]] bool Due(const ReachabilityStep& step) const;

  kiln::Engine& engine_;
  std::vector<ReachabilityStep> steps_;
  std::size_t next_ = 0;
  double lastTime_ = 0;
  kiln::Subscription pump_;
};

}  // namespace hearth
