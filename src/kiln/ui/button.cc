/*
 * Tracks a left press and runs the click listeners; `Click` checks interactability again, so a
 * button disabled after the press does not fire.
 */
#include "kiln/ui/button.h"

namespace kiln {

bool Button::Click() {
  if (!IsInteractable()) return false;
  onClick.Invoke();
  return true;
}

void Button::OnPointerDown(PointerEventData& data) {
  pressed_ = data.button == PointerEventData::InputButton::Left && IsInteractable();
}

void Button::OnPointerUp(PointerEventData&) {
  pressed_ = false;
}

void Button::OnPointerClick(PointerEventData& data) {
  if (data.button == PointerEventData::InputButton::Left) Click();
}

}  // namespace kiln
