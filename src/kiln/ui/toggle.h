#pragma once
// An on/off control: a click (or submit) on an interactable toggle flips `isOn`, shows or
// hides its `graphic` (the check mark) and sends `onValueChanged` with the new state. In a
// ToggleGroup, turning one on turns the others off, and the group may refuse to let its last
// toggle go off (`allowSwitchOff`). Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/value_event.h"

namespace kiln {

class Graphic;
class ToggleGroup;

class Toggle : public Component, public IPointerClickHandler, public ISubmitHandler {
 public:
  bool isOn() const { return isOn_; }
  // Sends onValueChanged when the state changes.
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  [[nodiscard]] bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

  Graphic* graphic() const { return graphic_.get(); }
  // Shown while on, hidden while off (from now on).
  void SetGraphic(Graphic* g);
  ToggleGroup* group() const { return group_.get(); }
  // Leaves the old group; an "on" toggle joining a group turns the group's others off.
  void SetGroup(ToggleGroup* group);

  ValueEvent<bool> onValueChanged;

  void OnPointerClick(PointerEventData& data) override;
  void OnSubmit(BaseEventData& data) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class ToggleGroup;
  void Set(bool on, bool notify);
  void ShowGraphic();

  bool isOn_ = false;
  bool interactable_ = true;
  Weak<Graphic> graphic_;
  Weak<ToggleGroup> group_;
};

}  // namespace kiln
