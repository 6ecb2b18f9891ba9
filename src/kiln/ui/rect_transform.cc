/*
 * Keeps the anchors, pivot, anchored position and size delta as the source values and derives the
 * local position from them. The setters store their value and call Layout, which writes the
 * position through the base class and recurses into child rectangles, because their anchor points
 * depend on this one's size. SetLocalPosition and OnParentChanged go the other way and solve for
 * the anchored position before laying out.
 */
#include "kiln/ui/rect_transform.h"

#include "kiln/core/game_object.h"

namespace kiln {

namespace {
Vector2 Lerp2(Vector2 a, Vector2 b, Vector2 t) {
  return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y};
}
Vector2 Mul(Vector2 a, Vector2 b) {
  return {a.x * b.x, a.y * b.y};
}
}  // namespace

void RectTransform::SetAnchorMin(Vector2 v) {
  anchorMin_ = v;
  Layout();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  anchorMax_ = v;
  Layout();
}
void RectTransform::SetPivot(Vector2 v) {
  pivot_ = v;
  Layout();
}
void RectTransform::SetAnchoredPosition(Vector2 v) {
  anchoredPosition_ = v;
  Layout();
}
void RectTransform::SetSizeDelta(Vector2 v) {
  sizeDelta_ = v;
  Layout();
}

Vector2 RectTransform::offsetMin() const {
  return anchoredPosition_ - Mul(sizeDelta_, pivot_);
}
Vector2 RectTransform::offsetMax() const {
  return anchoredPosition_ + Mul(sizeDelta_, Vector2::one() - pivot_);
}
void RectTransform::SetOffsetMin(Vector2 v) {
  Vector2 delta = v - offsetMin();
  // Shrinking by delta and shifting the pivot by its (1 - pivot) share keeps offsetMax in place.
  // With pivot 0.5, size 100 and position 0, moving the corner from -50 to -30 gives size 80 and
  // position 10, so the far corner stays at 50.
  sizeDelta_ -= delta;
  anchoredPosition_ += Mul(delta, Vector2::one() - pivot_);
  Layout();
}
void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 delta = v - offsetMax();
  sizeDelta_ += delta;
  anchoredPosition_ += Mul(delta, pivot_);
  Layout();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Vector2 parent = ParentSize();
  // Solves the size formula of rect() for sizeDelta: under a parent 400 wide with anchors 0 and 1,
  // a width of 300 needs a sizeDelta of -100.
  if (axis == Axis::Horizontal)
    sizeDelta_.x = size - parent.x * (anchorMax_.x - anchorMin_.x);
  else
    sizeDelta_.y = size - parent.y * (anchorMax_.y - anchorMin_.y);
  Layout();
}

Rect RectTransform::rect() const {
  Vector2 parent = ParentSize();
  Vector2 size = Mul(parent, anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
  Rect r = rect();
  return {Vector3{r.xMin(), r.yMin()}, Vector3{r.xMin(), r.yMax()}, Vector3{r.xMax(), r.yMax()},
          Vector3{r.xMax(), r.yMin()}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  auto corners = GetLocalCorners();
  Matrix4x4 m = localToWorldMatrix();
  for (auto& c : corners) c = m.MultiplyPoint3x4(c);
  return corners;
}

void RectTransform::SetLocalPosition(Vector3 p) {
  anchoredPosition_ = Vector2{p.x, p.y} - AnchorReference();
  // Stores z, which Layout reads back; x and y come from the anchored position.
  Transform::SetLocalPosition(p);
  Layout();
}

void RectTransform::OnParentChanged() {
  // Re-parenting that kept the world position moved the local position: the anchored
  // position follows it. Re-parenting that kept the local values keeps the layout values.
  Vector3 local = localPosition();
  if (!(local == laidOut_)) anchoredPosition_ = Vector2{local.x, local.y} - AnchorReference();
  Layout();
}

Vector2 RectTransform::ParentSize() const {
  // With no RectTransform above, the parent size is zero, so the rectangle's size is sizeDelta
  // alone.
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect().size();
  return {};
}

Vector2 RectTransform::AnchorReference() const {
  auto* p = dynamic_cast<const RectTransform*>(parent());
  if (!p) return {};
  Rect pr = p->rect();
  // The parent's rect position is its lower-left corner seen from its pivot. Under a parent 400
  // wide with a centred pivot, anchors 0 and 1 and an own pivot of 0.25 give -200 + 100 = -100.
  return pr.position() + Mul(pr.size(), Lerp2(anchorMin_, anchorMax_, pivot_));
}

void RectTransform::Layout() {
  Vector2 at = AnchorReference() + anchoredPosition_;
  laidOut_ = Vector3{at.x, at.y, localPosition().z};
  // The base setter is named explicitly, since this class's own SetLocalPosition would call Layout
  // again without end.
  Transform::SetLocalPosition(laidOut_);
  for (Transform* child : children())
    if (auto* rt = dynamic_cast<RectTransform*>(child)) rt->Layout();
}

}  // namespace kiln
