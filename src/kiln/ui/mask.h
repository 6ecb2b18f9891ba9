#pragma once
// Clips what is below it to the shape of the graphic on its own object, through the stencil
// buffer: unlike RectMask2D it follows a rotated or scaled rectangle and the quads of a sliced
// or filled picture, and masks nest (a mask inside a mask shows only where both let through).
// `showMaskGraphic` off keeps the shape out of the picture. For ray casts it is a filter: a
// point outside its rectangle hits nothing below it. Without an enabled graphic on its object
// it clips nothing. Main thread only.

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"

namespace kiln {

class Graphic;

class Mask : public Component, public ICanvasRaycastFilter {
 public:
  bool showMaskGraphic() const { return showMaskGraphic_; }
  void SetShowMaskGraphic(bool on) { showMaskGraphic_ = on; }
  // The graphic whose shape clips: the first enabled one on the object (null: none).
  Graphic* graphic() const;
  // Enabled on an active object with a graphic.
  [[nodiscard]] bool MaskEnabled() const;

  bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* camera) const override;

 private:
  bool showMaskGraphic_ = true;
};

}  // namespace kiln
