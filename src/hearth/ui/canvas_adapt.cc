/*
 * Reads the order above once per enabling; a later change of that order is not followed until the
 * component is enabled again.
 */
#include "hearth/ui/canvas_adapt.h"

#include "kiln/core/game_object.h"
#include "kiln/ui/canvas.h"

namespace hearth {

void CanvasAdapt::Update() {
  if (auto* own = GetComponent<kiln::Canvas>()) {
    kiln::Transform* parent = transform()->parent();
    // E.g. a canvas above at 10 with offset 1 gives 11.
    const kiln::Canvas* above =
        parent ? parent->gameObject()->GetComponentInParent<kiln::Canvas>() : nullptr;
    own->SetOverrideSorting(true);
    own->SetSortingOrder((above ? above->sortingOrder() : 0) + offset);
  }
  SetEnabled(false);
}

}  // namespace hearth
