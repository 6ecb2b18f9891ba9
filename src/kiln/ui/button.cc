/*
 * Checks the button's state once, before the listeners run, so a listener that disables it doesn't
 * change the result.
 */
#include "kiln/ui/button.h"

namespace kiln {

bool Button::Click() {
  if (!IsInteractable()) return false;
  onClick.Invoke();
  return true;
}

}  // namespace kiln
