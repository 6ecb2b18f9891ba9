/*
 * Lets a ray cast through where the screen point lies in the object's rectangle, or without a
 * RectTransform.
 */
#include "kiln/ui/rect_mask_2d.h"

#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"

namespace kiln {

bool RectMask2D::IsRaycastLocationValid(Vector2 screenPoint, const Camera* camera) const {
  auto* rt = dynamic_cast<const RectTransform*>(transform());
  return !rt || rect_transform_utility::RectangleContainsScreenPoint(*rt, screenPoint, camera);
}

}  // namespace kiln
