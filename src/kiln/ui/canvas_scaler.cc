/*
 * Computes the pixels per canvas unit and hands them to the root canvas on the same object.
 * Setters only store values, which take effect at the next Handle, on enabling or in Update.
 */
#include "kiln/ui/canvas_scaler.h"

#include <algorithm>
#include <cmath>

#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "kiln/render/camera.h"
#include "kiln/ui/canvas.h"

namespace kiln {

namespace {
constexpr float kSmallest = 1e-4f;
}

void CanvasScaler::SetScaleFactor(float f) {
  scaleFactor_ = std::max(kSmallest, f);
}

float CanvasScaler::ScaleFor(Vector2 size) const {
  if (mode_ == ScaleMode::ConstantPixelSize) return scaleFactor_;
  // Keeps zero sizes out of the divisions and logarithms below.
  if (reference_.x <= 0 || reference_.y <= 0 || size.x <= 0 || size.y <= 0) return 1;
  const float w = size.x / reference_.x, h = size.y / reference_.y;
  switch (match_) {
    // With w = 4, h = 1 and a match of 0.5, the logarithms 2 and 0 blend to 1, giving a factor of
    // 2.
    case ScreenMatchMode::MatchWidthOrHeight:
      // Logarithmic, so that doubling one side and halving the other at 0.5 gives 1.
      return std::exp2(std::lerp(std::log2(w), std::log2(h), matchWidthOrHeight_));
    case ScreenMatchMode::Expand:
      return std::min(w, h);
    case ScreenMatchMode::Shrink:
      return std::max(w, h);
  }
  return 1;
}

void CanvasScaler::Handle() {
  Canvas* canvas = gameObject()->GetComponent<Canvas>();
  if (!canvas || !canvas->isRootCanvas()) return;
  Vector2 size{float(engine().screen().width), float(engine().screen().height)};
  if (Camera* camera = canvas->renderCamera())
    size = {float(camera->pixelWidth()), float(camera->pixelHeight())};
  canvas->SetScaleFactor(std::max(kSmallest, ScaleFor(size)));
}

void CanvasScaler::OnDisable() {
  // Back to one pixel per unit.
  if (Canvas* canvas = gameObject()->GetComponent<Canvas>()) canvas->SetScaleFactor(1);
}

}  // namespace kiln
