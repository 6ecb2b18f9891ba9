/*
 * Resolves canvas settings through the chain of enclosing canvases and fits a root canvas to its
 * camera or the screen. The camera comes from the root, while the sorting order can be overridden
 * on the way up. `FitCamera` and `FitScreen` leave nested canvases alone.
 */
#include "kiln/ui/canvas.h"

#include <cmath>

#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {

// The search starts at the parent, so a canvas never finds itself.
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

// Climbs to the nearest canvas that overrides sorting, this one included, or to the root if none
// does.
int Canvas::renderOrder() const {
  const Canvas* c = this;
  while (!c->overrideSorting_)
    if (Canvas* p = c->ParentCanvas())
      c = p;
    else
      break;
  return c->sortingOrder_;
}

Camera* Canvas::worldCamera() const {
  return worldCamera_.get();
}

void Canvas::SetWorldCamera(Camera* c) {
  worldCamera_ = Weak<Camera>(c);
}

// Null also when the assigned camera is destroyed or inactive; `SetScaleFactor` then fits to the
// screen.
Camera* Canvas::renderCamera() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ != RenderMode::ScreenSpaceCamera) return nullptr;
  Camera* c = root->worldCamera_.get();
  return c && c->isActiveAndEnabled() ? c : nullptr;
}

void Canvas::FitCamera() {
  auto* rt = dynamic_cast<RectTransform*>(transform());
  Camera* camera = renderCamera();
  if (!rt || !isRootCanvas() || !camera) return;
  const float w = float(camera->pixelWidth()), h = float(camera->pixelHeight());
  // The height the camera sees, at the plane's distance for a perspective camera.
  const float viewHeight =
      camera->orthographic() ? 2 * camera->orthographicSize()
                             : 2 * planeDistance_ * std::tan(camera->fieldOfView() * kDeg2Rad / 2);
  // With orthographic size 5, 1000 pixels and factor 2, the scale is 0.02. The rect is 500 units
  // high and so spans the full view height of 10.
  const float scale = (h > 0 ? viewHeight / h : 1) * scaleFactor_;
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  rt->SetSizeDelta({w / scaleFactor_, h / scaleFactor_});
  Transform* eye = camera->transform();
  rt->SetLocalPosition(eye->position() + eye->forward() * planeDistance_);
  rt->SetLocalRotation(eye->rotation());
  rt->SetLocalScale({scale, scale, scale});
}

void Canvas::FitScreen() {
  auto* rt = dynamic_cast<RectTransform*>(transform());
  if (!rt || !isRootCanvas()) return;
  const Screen& s = engine().screen();
  // Remembered so that `SetScaleFactor` can tell when the screen size has changed.
  fittedWidth_ = s.width;
  fittedHeight_ = s.height;
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  rt->SetSizeDelta({float(s.width) / scaleFactor_, float(s.height) / scaleFactor_});
  rt->SetAnchoredPosition({float(s.width) / 2, float(s.height) / 2});
  rt->SetLocalScale({scaleFactor_, scaleFactor_, 1});
}

void Canvas::SetScaleFactor(float f) {
  // Written this way to reject NaN along with zero and negative factors, since the fits divide by
  // it.
  if (!(f > 0)) return;
  const Screen& s = engine().screen();
  if (f == scaleFactor_ && s.width == fittedWidth_ && s.height == fittedHeight_) return;
  scaleFactor_ = f;
  if (!renderCamera()) FitScreen();  // a camera canvas is fitted as it draws
}

}  // namespace kiln
