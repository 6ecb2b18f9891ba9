#include "hearth/ui/auto_sorting.h"

#include "kiln/core/game_object.h"
#include "kiln/render/mesh.h"
#include "kiln/ui/canvas.h"

namespace hearth {

void AutoSorting::Update() {
  if (const auto* canvas = GetComponentInParent<kiln::Canvas>()) {
    const int order = canvas->sortingOrder();
    for (kiln::MeshRenderer* r : gameObject()->GetComponentsInChildren<kiln::MeshRenderer>(true))
      r->SetSortingOrder(order + r->sortingOrder() + offset - oldOrder);
    oldOrder = order;
  }
  SetEnabled(false);
}

}  // namespace hearth
