/*
 * Makes a design-time note destroy itself when it awakes.
 */
#include "hearth/ui/ui_ref.h"

#include "kiln/core/engine.h"

namespace hearth {

void UIRef::Awake() {
  engine().Destroy(this);
}

}  // namespace hearth
