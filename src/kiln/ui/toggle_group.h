#pragma once
// Keeps at most one of its toggles on: a toggle turned on turns the others off. Without
// `allowSwitchOff`, the toggle that is on cannot be turned off by itself, and when the group
// is enabled with none on, its first toggle is turned on. Toggles join with Toggle::SetGroup
// and leave when disabled or destroyed. Main thread only.

#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace kiln {

class Toggle;

class ToggleGroup : public Component {
 public:
  bool allowSwitchOff() const { return allowSwitchOff_; }
  void SetAllowSwitchOff(bool on) { allowSwitchOff_ = on; }

  [[nodiscard]] bool AnyTogglesOn() const;
  // The toggles that are on, in joining order.
  std::vector<Toggle*> ActiveToggles() const;
  // Turns every toggle off, even without allowSwitchOff.
  void SetAllTogglesOff(bool sendCallback = true);
  // Turns `toggle`'s companions off (it is on).
  void NotifyToggleOn(Toggle& toggle, bool sendCallback = true);
  // Without allowSwitchOff: none on turns the first on; several on keep only the first.
  void EnsureValidState();

  void RegisterToggle(Toggle& toggle);
  void UnregisterToggle(const Toggle& toggle);
  std::vector<Toggle*> toggles() const;

 protected:
  void Start() override { EnsureValidState(); }
  void OnEnable() override { EnsureValidState(); }

 private:
  friend class Toggle;
  bool allowSwitchOff_ = false;
  bool switchingAllOff_ = false;
  std::vector<Weak<Toggle>> toggles_;
};

}  // namespace kiln
