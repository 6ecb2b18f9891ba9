#pragma once
// A clickable UI control. `Click()` is what the event system calls on a completed press (and
// what tests call): it runs the `onClick` listeners when the button is interactable and its
// object active. Main thread only.

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/ui_event.h"

namespace kiln {

class Button : public Component,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler {
 public:
  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  // Interactable, enabled and active in the hierarchy.
  [[nodiscard]] bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

  // Answers whether the listeners ran.
  bool Click();

  UiEvent onClick;

  // The button takes the presses on it (so a listener above it does not), and a left press
  // released over it clicks it.
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnPointerClick(PointerEventData& data) override;
  // Held down by a touch that began on it.
  bool isPressed() const { return pressed_; }

 private:
  bool interactable_ = true;
  bool pressed_ = false;
};

}  // namespace kiln
