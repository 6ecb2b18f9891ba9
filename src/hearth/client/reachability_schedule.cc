/*
 * Parses a text schedule of network reachability changes and plays it against a running engine.
 * The parser turns comma-separated steps into a list, and the schedule looks at the next step on
 * every early update and applies it once its trigger is due. Steps run strictly in list order, at
 * most one per update, so a later step whose trigger is already met still waits its turn.
 */
#include "hearth/client/reachability_schedule.h"

#include <charconv>

#include "hearth/runtime/runtime.h"
#include "hearth/update/downloader.h"
#include "hearth/update/version_manager.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

// The number has to use up the whole text: "5" and "1.5" pass, while "5s", "-1" and an empty text
// give nothing.
std::optional<double> Number(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

std::optional<ReachabilityStep> ParseStep(std::string_view text, std::string& error) {
  const auto at = text.find('@');
  // The search starts at the "@", so a colon before it is not taken for the separator. In
  // "0@after:2.5" the "@" is at 1 and the colon at 7, which leaves "after" as the trigger and
  // "2.5" as the amount.
  const auto colon = text.find(':', at == std::string_view::npos ? 0 : at);
  const std::string_view value = text.substr(0, at);
  if (at == std::string_view::npos || colon == std::string_view::npos ||
      (value != "0" && value != "1" && value != "2")) {
    error = "reachability step '" + std::string(text) + "' is not VALUE@TRIGGER:N (VALUE 0, 1, 2)";
    return std::nullopt;
  }
  ReachabilityStep step;
  // The check above admits only "0", "1" or "2", so the digit maps to 0 to 2.
  step.value = static_cast<kiln::NetworkReachability>(value[0] - '0');
  step.text = std::string(text.substr(at + 1));
  const std::string_view trigger = text.substr(at + 1, colon - at - 1);
  if (trigger == "frame") {
    step.trigger = ReachabilityStep::Trigger::Frame;
  } else if (trigger == "bytes") {
    step.trigger = ReachabilityStep::Trigger::Bytes;
  } else if (trigger == "after") {
    step.trigger = ReachabilityStep::Trigger::After;
  } else if (trigger == "step") {
    step.trigger = ReachabilityStep::Trigger::Step;
  } else {
    error =
        "reachability trigger '" + std::string(trigger) + "' is not frame, bytes, after or step";
    return std::nullopt;
  }
  const auto amount = Number(text.substr(colon + 1));
  if (!amount) {
    error = "reachability step '" + std::string(text) + "' needs a number >= 0";
    return std::nullopt;
  }
  step.amount = *amount;
  return step;
}

}  // namespace

std::optional<std::vector<ReachabilityStep>> ParseReachabilitySchedule(std::string_view text,
                                                                       std::string& error) {
  std::vector<ReachabilityStep> steps;
  while (true) {
    // Without a further comma the rest of the text is the last step. An empty text or a trailing
    // comma leaves an empty piece, which fails the whole schedule.
    const auto comma = text.find(',');
    auto step = ParseStep(text.substr(0, comma), error);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
    if (comma == std::string_view::npos) return steps;
    text.remove_prefix(comma + 1);
  }
}

ReachabilitySchedule::ReachabilitySchedule(kiln::Engine& engine,
                                           std::vector<ReachabilityStep> steps)
    : engine_(engine),
      steps_(std::move(steps)),
      lastTime_(engine.time().realtimeSinceStartup()),
      pump_(engine.earlyUpdate.Subscribe([this] { Pump(); })) {}

// Triggers that look at the controller are not due while there is none; the step simply waits.
bool ReachabilitySchedule::Due(const ReachabilityStep& step) const {
  const auto* controller = resfw::VersionManager::Instance();
  switch (step.trigger) {
    case ReachabilityStep::Trigger::Frame:
      return engine_.time().frameCount() >= step.amount;
    case ReachabilityStep::Trigger::After:
      return engine_.time().realtimeSinceStartup() - lastTime_ >= step.amount;
    case ReachabilityStep::Trigger::Bytes: {
      const resfw::Downloader* d = controller ? controller->downloader() : nullptr;
      return d && static_cast<double>(d->GetDownloadSize()) >= step.amount;
    }
    // Tests equality, unlike the thresholds above, so the controller must be at that very step
    // when this entry is checked.
    case ReachabilityStep::Trigger::Step:
      return controller && static_cast<double>(controller->step()) == step.amount;
  }
  return false;
}

void ReachabilitySchedule::Pump() {
  // The bounds test comes first because Due() gets steps_[next_], and the log call below needs a
  // current runtime.
  if (next_ >= steps_.size() || !Runtime::HasCurrent() || !Due(steps_[next_])) return;
  const ReachabilityStep& step = steps_[next_++];
  engine_.application().SetInternetReachability(step.value);
  // Restarts the clock for "after" triggers, which first ran from construction. With
  // "1@after:2,0@after:3" the second change comes about five seconds in.
  lastTime_ = engine_.time().realtimeSinceStartup();
  Runtime::Current().log().Info("reachability: " + std::to_string(static_cast<int>(step.value)) +
                                " (" + step.text + ")");
}

}  // namespace hearth
