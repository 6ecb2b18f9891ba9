#pragma once
// The base of UI components that draw something in their RectTransform: a tint colour and
// whether pointer ray casts stop at it, and the material it draws with (null: the default UI
// shader). The canvas renderer reads this state each frame. Main thread only.

#include <memory>

#include "kiln/core/component.h"
#include "kiln/core/math.h"

namespace kiln {

class Material;
class RectTransform;

class Graphic : public Component {
 public:
  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  bool raycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool on) { raycastTarget_ = on; }
  const std::shared_ptr<Material>& material() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }
  // Null when the object was not created with a RectTransform.
  RectTransform* rectTransform() const;

 private:
  Color color_ = Color::white();
  bool raycastTarget_ = true;
  std::shared_ptr<Material> material_;
};

}  // namespace kiln
