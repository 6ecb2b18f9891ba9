#include "hearth/platform_messages.h"

#include <sstream>

#include "kiln/core/engine.h"
#include "kiln/platform/object_message.h"

namespace hearth::cli {
namespace {

std::string Seconds(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

}  // namespace

PlatformMessages::PlatformMessages(kiln::Engine& engine, std::vector<PlatformMessage> messages,
                                   std::function<bool()> ready)
    : engine_(engine),
      messages_(std::move(messages)),
      ready_(std::move(ready)),
      start_(engine.clock().Now()) {
  if (!messages_.empty()) hook_ = engine.earlyUpdate.Subscribe([this] { Pump(); });
}

void PlatformMessages::Pump() {
  ++frame_;
  const double elapsed = engine_.clock().Now() - start_;
  const bool ready = ready_ && ready_();
  for (PlatformMessage& m : messages_) {
    if (m.sent) continue;
    const bool due = m.frame > 0      ? frame_ >= m.frame
                     : m.seconds >= 0 ? elapsed >= m.seconds
                                      : ready;
    if (!due) continue;
    m.sent = true;
    engine_.log().Info("platform message at frame " + std::to_string(frame_) + ": " + m.text);
    kiln::SendObjectMessage(engine_, "GameManager", "OnMessage", m.text);
  }
}

std::vector<std::string> PlatformMessages::Unsent() const {
  std::vector<std::string> out;
  for (const PlatformMessage& m : messages_) {
    if (m.sent) continue;
    const std::string when = m.frame > 0      ? "frame " + std::to_string(m.frame) + " not reached"
                             : m.seconds >= 0 ? Seconds(m.seconds) + " s not reached"
                                              : "the scripts never started";
    out.push_back("platform message not sent (" + when + "): " + m.text);
  }
  return out;
}

}  // namespace hearth::cli
