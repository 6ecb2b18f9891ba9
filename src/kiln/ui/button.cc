#include "kiln/ui/button.h"

namespace kiln {

bool Button::Click() {
  if (!IsInteractable()) return false;
  onClick.Invoke();
  return true;
}

void Button::OnPointerClick(PointerEventData& data) {
  if (data.button == PointerEventData::InputButton::Left) Click();
}

}  // namespace kiln
