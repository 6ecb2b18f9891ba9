#pragma once
// Clips the graphics below it to its rectangle (axis-aligned on the screen; nested masks
// intersect), for drawing and for ray casts: a point outside it hits nothing below it.
// Main thread only.

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"

namespace kiln {

class RectMask2D : public Component, public ICanvasRaycastFilter {
 public:
  bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* camera) const override;
};

}  // namespace kiln
