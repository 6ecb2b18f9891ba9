/*
 * Walks up the transform chain to find enclosing canvases, and derives root status, the effective
 * sort order and the screen fit from that walk.
 */
#include "kiln/ui/canvas.h"

#include "kiln/core/engine.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {

Canvas* Canvas::ParentCanvas() const {
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* c = t->gameObject()->GetComponent<Canvas>()) return c;
  return nullptr;
}

bool Canvas::isRootCanvas() const {
  return ParentCanvas() == nullptr;
}

Canvas* Canvas::rootCanvas() const {
  const Canvas* c = this;
  while (Canvas* p = c->ParentCanvas()) c = p;
  return const_cast<Canvas*>(c);
}

int Canvas::renderOrder() const {
  const Canvas* c = this;
  // Stops at the first overriding canvas or at the root, so an order set on a nested canvas
  // without the override has no effect.
  while (!c->overrideSorting_)
    if (Canvas* p = c->ParentCanvas())
      c = p;
    else
      break;
  return c->sortingOrder_;
}

void Canvas::FitScreen() {
  auto* rt = dynamic_cast<RectTransform*>(transform());
  if (!rt || !isRootCanvas()) return;
  const Screen& s = engine().screen();
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  rt->SetSizeDelta({float(s.width), float(s.height)});
  // Without a parent rectangle, a 1920 x 1080 screen puts the centred pivot at (960, 540), and the
  // rect starts 960 left and 540 below it, at (0, 0).
  rt->SetAnchoredPosition({float(s.width) / 2, float(s.height) / 2});
}

}  // namespace kiln
