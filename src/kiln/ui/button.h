#pragma once
// A clickable UI control. `Click()` is what the event system calls on a completed press (and
// what tests call): it runs the `onClick` listeners when the button is interactable and its
// object active. Main thread only.

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/ui_event.h"

namespace kiln {

class Button : public Component, public IPointerClickHandler {
 public:
  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  // Interactable, enabled and active in the hierarchy.
  [[nodiscard]] bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

  // Answers whether the listeners ran.
  bool Click();

  UiEvent onClick;

  // A left press released over the button clicks it.
  void OnPointerClick(PointerEventData& data) override;

 private:
  bool interactable_ = true;
};

}  // namespace kiln
