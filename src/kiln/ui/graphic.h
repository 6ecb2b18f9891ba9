#pragma once
// The base of UI components that draw something in their RectTransform: a tint colour and
// whether pointer ray casts stop at it. State only; a renderer reads it. Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/math.h"

namespace kiln {

class RectTransform;

class Graphic : public Component {
 public:
  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  bool raycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool on) { raycastTarget_ = on; }
  // Null when the object was not created with a RectTransform.
  RectTransform* rectTransform() const;

 private:
  Color color_ = Color::white();
  bool raycastTarget_ = true;
};

}  // namespace kiln
