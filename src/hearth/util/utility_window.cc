/*
 * Measures the UI canvas, sizes the bars around the design area from its excess, and derives the
 * picture scale from the same height. Each call measures afresh and keeps nothing.
 */
#include <algorithm>
#include <cmath>

#include "hearth/runtime/runtime.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/ui/rect_transform.h"

namespace hearth {
namespace {

constexpr float kDesignWidth = 1600;
constexpr float kDesignHeight = 810;
constexpr float kPictureHeight = 720;

void FitBar(kiln::Transform& canvas, std::string_view path, bool show, kiln::Vector2 size) {
  kiln::Transform* bar = canvas.Find(path);
  if (!bar) return;
  if (show)
    if (auto* rect = dynamic_cast<kiln::RectTransform*>(bar)) rect->SetSizeDelta(size);
  bar->gameObject()->SetActive(show);
}

}  // namespace

float Utility::ResizeWindow() {
  kiln::Engine* engine = Runtime::Current().engine();
  kiln::GameObject* root = engine ? engine->Find("UIRoot") : nullptr;
  kiln::Transform* canvas = root ? root->transform()->Find("RootCanvas") : nullptr;
  // The cast passes a null through, so the one test below covers a missing engine, root or canvas
  // as well as a canvas of another transform type.
  auto* rect = dynamic_cast<kiln::RectTransform*>(canvas);
  if (!rect) return 1;
  const float width = std::floor(rect->rect().width);
  const float height = std::floor(rect->rect().height);
  const bool tall = height > kDesignHeight;
  const bool wide = width > kDesignWidth;
  // A canvas of 1800 × 900 gives 45 for the upper and lower bars, 100 for the side bars, and a
  // scale of 810 / 720 = 1.125.
  const kiln::Vector2 vertical{0, (height - kDesignHeight) * 0.5f};
  const kiln::Vector2 horizontal{(width - kDesignWidth) * 0.5f, 0};
  FitBar(*canvas, "OutArea/up", tall, vertical);
  FitBar(*canvas, "OutArea/down", tall, vertical);
  FitBar(*canvas, "OutArea/left", wide, horizontal);
  FitBar(*canvas, "OutArea/right", wide, horizontal);
  return std::min(height, kDesignHeight) / kPictureHeight;
}

}  // namespace hearth
