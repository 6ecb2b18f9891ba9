/*
 * Keeps a weak list of toggles in the order they registered and applies the group's rules to it. A
 * toggle coming on calls NotifyToggleOn, which calls Set(false) on the others; going off does not
 * notify the group again, so the exchange ends there.
 */
#include "kiln/ui/toggle_group.h"

#include <algorithm>

#include "kiln/ui/toggle.h"

namespace kiln {

std::vector<Toggle*> ToggleGroup::toggles() const {
  std::vector<Toggle*> out;
  for (const Weak<Toggle>& w : toggles_)
    if (Toggle* t = w.get()) out.push_back(t);
  return out;
}

void ToggleGroup::RegisterToggle(Toggle& toggle) {
  for (const Weak<Toggle>& w : toggles_)
    if (w.get() == &toggle) return;
  // Expired entries are cleared before adding, so the list does not pile them up.
  std::erase_if(toggles_, [](const Weak<Toggle>& w) { return !w.get(); });
  toggles_.emplace_back(&toggle);
}

void ToggleGroup::UnregisterToggle(const Toggle& toggle) {
  std::erase_if(toggles_, [&](const Weak<Toggle>& w) { return !w.get() || w.get() == &toggle; });
}

bool ToggleGroup::AnyTogglesOn() const {
  return !ActiveToggles().empty();
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> on = toggles();
  std::erase_if(on, [](const Toggle* t) { return !t->isOn(); });
  return on;
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool sendCallback) {
  // A listener may change the group, so go over a copy and skip what went.
  for (const Weak<Toggle>& w : std::vector<Weak<Toggle>>(toggles_))
    if (Toggle* t = w.get(); t && t != &toggle) t->Set(false, sendCallback);
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  // Saved and restored, so a nested call from a listener does not end the outer call's exemption
  // from keeping the last toggle on.
  const bool was = switchingAllOff_;
  switchingAllOff_ = true;
  for (const Weak<Toggle>& w : std::vector<Weak<Toggle>>(toggles_))
    if (Toggle* t = w.get()) t->Set(false, sendCallback);
  switchingAllOff_ = was;
}

void ToggleGroup::EnsureValidState() {
  if (!allowSwitchOff_ && !AnyTogglesOn() && !toggles_.empty()) {
    // toggles_ may hold only expired entries, so the live list is checked as well.
    if (Toggle* first = toggles().empty() ? nullptr : toggles().front()) first->SetIsOn(true);
  }
  // Read afresh, since the callback above may have changed states. With B and C on, B registered
  // first, B stays and C goes off.
  const std::vector<Toggle*> on = ActiveToggles();
  if (on.size() > 1) NotifyToggleOn(*on.front());
}

}  // namespace kiln
