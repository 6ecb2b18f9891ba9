/*
 * Finds the graphic that shapes the mask and answers ray casts by the object's rectangle alone,
 * not by the graphic's outline.
 */
#include "kiln/ui/mask.h"

#include "kiln/core/game_object.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"

namespace kiln {

Graphic* Mask::graphic() const {
  for (const auto& c : gameObject()->components())
    if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->enabled()) return g;
  return nullptr;
}

bool Mask::MaskEnabled() const {
  return isActiveAndEnabled() && graphic();
}

bool Mask::IsRaycastLocationValid(Vector2 screenPoint, const Camera* camera) const {
  auto* rt = dynamic_cast<const RectTransform*>(transform());
  // With no RectTransform or no enabled graphic, nothing is filtered and every point passes.
  return !rt || !graphic() ||
         rect_transform_utility::RectangleContainsScreenPoint(*rt, screenPoint, camera);
}

}  // namespace kiln
