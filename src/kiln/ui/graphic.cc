/*
 * Resolves a graphic's rectangle from its object's transform on each call.
 */
#include "kiln/ui/graphic.h"

#include "kiln/ui/rect_transform.h"

namespace kiln {

RectTransform* Graphic::rectTransform() const {
  return AsRectTransform(transform());
}

}  // namespace kiln
