/*
 * Moves a content rectangle inside a view by changing its anchoredPosition. UpdateBounds measures
 * both in the view's local space, CalculateOffset tells from those boxes how far a proposed move
 * overshoots, and SetContentAnchoredPosition applies a position and measures again. Drag and wheel
 * handlers move the content at once; LateUpdate then runs inertia and spring-back, samples the
 * drag's velocity and reports changes. The cached boxes go stale when anything else moves, so
 * UpdateBounds has to run before they are used.
 */
#include "kiln/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiln/core/engine.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"

namespace kiln {

namespace {

// The distance a drag past the edge shows: it approaches the view's size however far the
// pointer goes.
float RubberDelta(float overStretching, float viewSize) {
  // For a view of 100, a stretch of 100 shows about 35.5 and one of 1000 about 84.6; the sign is
  // kept.
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
         (overStretching < 0 ? -1.f : 1.f);
}

// A critically damped spring towards `target` (the usual game-engine smoothing).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  // Approximates e^-x, so a long frame still decays towards the target instead of blowing up.
  const float exp = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * exp;
  float output = target + (change + temp) * exp;
  // Do not overshoot.
  if ((target - current > 0) == (output > target)) {
    output = target;
    // This leaves the velocity at 0; the division needs dt above 0, which LateUpdate checks before
    // calling.
    velocity = (output - target) / dt;
  }
  return output;
}

float& Axis(Vector2& v, int axis) {
  return axis == 0 ? v.x : v.y;
}
float Axis(const Vector2& v, int axis) {
  return axis == 0 ? v.x : v.y;
}

}  // namespace

RectTransform* ScrollRect::viewport() const {
  if (RectTransform* v = viewport_.get()) return v;
  return dynamic_cast<RectTransform*>(transform());
}

bool ScrollRect::Usable() const {
  return isActiveAndEnabled() && content_.get() && viewport();
}

void ScrollRect::OnEnable() {
  // Makes the next LateUpdate record a baseline without sending onValueChanged.
  hasPrev_ = false;
}

void ScrollRect::OnDisable() {
  dragging_ = false;
  scrolling_ = false;
  velocity_ = {};
}

void ScrollRect::UpdateBounds() {
  RectTransform* view = viewport();
  RectTransform* content = content_.get();
  if (!view) return;
  const Rect r = view->rect();
  view_ = {{r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}};
  if (!content) {
    content_bounds_ = {};
    return;
  }
  const Matrix4x4 toView = view->worldToLocalMatrix();
  Vector2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  // Starts from inverted extremes so that the first corner replaces both.
  Vector2 hi{-lo.x, -lo.y};
  for (const Vector3& w : content->GetWorldCorners()) {
    const Vector3 p = toView.MultiplyPoint3x4(w);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  // Content smaller than the view counts as the view's size, placed by the content's pivot.
  Vector2 size = hi - lo, center = (lo + hi) * 0.5f;
  const Vector2 pivot = content->pivot();
  for (int axis = 0; axis < 2; ++axis) {
    const float excess = Axis(view_.size(), axis) - Axis(size, axis);
    if (excess > 0) {
      // Keeps the pivot's edge in place. With pivot 1, a view of 100 and content at 40..80, the
      // centre goes from 60 to 30 and the box becomes -20..80.
      Axis(center, axis) -= excess * (Axis(pivot, axis) - 0.5f);
      Axis(size, axis) = Axis(view_.size(), axis);
    }
  }
  content_bounds_ = {center - size * 0.5f, center + size * 0.5f};
}

Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  const Vector2 lo = content_bounds_.min + delta, hi = content_bounds_.max + delta;
  if (horizontal) {
    // A negative minOffset is a gap at the left, and moving by it closes the gap: view 0..100 with
    // content 20..220 gives -20. A positive maxOffset is the same at the right.
    const float minOffset = view_.min.x - lo.x, maxOffset = view_.max.x - hi.x;
    if (minOffset < -0.001f)
      offset.x = minOffset;
    else if (maxOffset > 0.001f)
      offset.x = maxOffset;
  }
  // Vertically the top edge wins, so a short list sits at the top.
  if (vertical) {
    const float minOffset = view_.min.y - lo.y, maxOffset = view_.max.y - hi.y;
    if (maxOffset > 0.001f)
      offset.y = maxOffset;
    else if (minOffset < -0.001f)
      offset.y = minOffset;
  }
  return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
  RectTransform* content = content_.get();
  if (!content) return;
  const Vector2 now = content->anchoredPosition();
  // A locked axis keeps its current value, so callers can pass a full position without checking
  // the flags.
  if (!horizontal) p.x = now.x;
  if (!vertical) p.y = now.y;
  if (p == now) return;
  content->SetAnchoredPosition(p);
  UpdateBounds();
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& data) {
  // A press stops gliding content at once, before it is known whether a drag follows.
  if (data.button == PointerEventData::InputButton::Left) velocity_ = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !Usable()) return;
  UpdateBounds();
  pointerStartLocal_ = {};
  rect_transform_utility::ScreenPointToLocalPointInRectangle(
      *viewport(), data.position, data.pointerPressRaycast.camera, pointerStartLocal_);
  // OnDrag adds the pointer's whole travel to this start rather than small steps, so resistance
  // and clamping do not pile up from event to event.
  contentStartPosition_ = content_.get()->anchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& data) {
  if (!dragging_ || data.button != PointerEventData::InputButton::Left || !Usable()) return;
  Vector2 local;
  if (!rect_transform_utility::ScreenPointToLocalPointInRectangle(
          *viewport(), data.position, data.pointerPressRaycast.camera, local))
    return;
  UpdateBounds();
  Vector2 position = contentStartPosition_ + (local - pointerStartLocal_);
  // CalculateOffset expects a move relative to the measured box, hence the difference from the
  // current position.
  const Vector2 offset = CalculateOffset(position - content_.get()->anchoredPosition());
  position = position + offset;
  if (movementType == MovementType::Elastic) {
    // The position now sits at the edge, and this lets it out again by the damped distance. With a
    // view of 100, an offset of -100 puts the content about 35.5 past the edge.
    if (offset.x != 0) position.x -= RubberDelta(offset.x, view_.size().x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, view_.size().y);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& data) {
  if (data.button == PointerEventData::InputButton::Left) dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& data) {
  if (!Usable()) return;
  UpdateBounds();
  Vector2 delta = data.scrollDelta;
  delta.y *= -1;  // a wheel turned down moves the content up
  // One axis only: the wheel's vertical turn scrolls a horizontal-only view sideways.
  if (vertical && !horizontal) {
    // The larger turn wins: (3, -1) becomes (0, 3).
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  // Softens the spring in the next LateUpdate, which clears the flag.
  if (delta != Vector2::zero()) scrolling_ = true;
  Vector2 position = content_.get()->anchoredPosition() + delta * scrollSensitivity;
  // Elastic content may pass the edge here; LateUpdate brings it back.
  if (movementType == MovementType::Clamped)
    position = position + CalculateOffset(position - content_.get()->anchoredPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

void ScrollRect::LateUpdate() {
  RectTransform* content = content_.get();
  if (!content || !viewport()) return;
  UpdateBounds();
  const float dt = engine().time().unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  // During a drag the pointer alone places the content, so spring and inertia wait for the
  // release.
  if (dt > 0 && !dragging_ && (offset != Vector2::zero() || velocity_ != Vector2::zero())) {
    Vector2 position = content->anchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      float& v = Axis(velocity_, axis);
      if (movementType == MovementType::Elastic && Axis(offset, axis) != 0) {
        const float now = Axis(content->anchoredPosition(), axis);
        // The spring takes over the axis's velocity by reference, so a fling runs smoothly into
        // the pull back.
        Axis(position, axis) = SmoothDamp(now, now + Axis(offset, axis), v,
                                          scrolling_ ? elasticity * 3 : elasticity, dt);
        if (std::fabs(v) < 1) v = 0;
      } else if (inertia) {
        // Raising the rate to dt makes the decay independent of the frame rate: at 0.135, a
        // velocity of 1000 is 135 after one second. Below 1 it is cut to 0, as the decay alone
        // would hardly end.
        v *= std::pow(decelerationRate, dt);
        if (std::fabs(v) < 1) v = 0;
        Axis(position, axis) += v * dt;
      } else {
        v = 0;
      }
    }
    if (movementType == MovementType::Clamped)
      position = position + CalculateOffset(position - content->anchoredPosition());
    SetContentAnchoredPosition(position);
  }
  if (dt > 0 && dragging_ && inertia) {
    // prevPosition_ still holds the last recorded frame here, so this must come before
    // UpdatePrevData. The blend evens out jerky input: a 0.02 s frame takes 20% of the fresh
    // value, and from 0.1 s on it replaces the old one.
    const Vector2 fresh = (content->anchoredPosition() - prevPosition_) * (1 / dt);
    velocity_ = velocity_ + (fresh - velocity_) * std::min(1.f, dt * 10);
  }
  if (!hasPrev_ || view_ != prevView_ || content_bounds_ != prevContent_ ||
      content->anchoredPosition() != prevPosition_) {
    const bool first = !hasPrev_;
    // Recorded before the event goes out, so a listener that moves the content causes another
    // event next frame.
    UpdatePrevData();
    if (!first) onValueChanged.Invoke(normalizedPosition());
  }
  scrolling_ = false;
}

void ScrollRect::UpdatePrevData() {
  RectTransform* content = content_.get();
  prevPosition_ = content ? content->anchoredPosition() : Vector2::zero();
  prevView_ = view_;
  prevContent_ = content_bounds_;
  hasPrev_ = true;
}

Vector2 ScrollRect::normalizedPosition() {
  UpdateBounds();
  Vector2 out;
  for (int axis = 0; axis < 2; ++axis) {
    const float hidden = Axis(content_bounds_.size(), axis) - Axis(view_.size(), axis);
    const float fromMin = Axis(view_.min, axis) - Axis(content_bounds_.min, axis);
    // View 0..100 with content -50..250 hides 200 and gives 50 / 200 = 0.25. Stretched content can
    // give values outside 0..1. With nothing hidden, the result is just 0 or 1.
    Axis(out, axis) = hidden <= 0.0001f ? (fromMin > 0.0001f ? 1.f : 0.f) : fromMin / hidden;
  }
  return out;
}

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetNormalizedPosition(p.x, 0);
  SetNormalizedPosition(p.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
  RectTransform* content = content_.get();
  if (!content || !viewport()) return;
  UpdateBounds();
  const float hidden = Axis(content_bounds_.size(), axis) - Axis(view_.size(), axis);
  // Inverts normalizedPosition: 0.25 of 200 hidden puts the content's lower edge 50 below the
  // view's.
  const float wantedMin = Axis(view_.min, axis) - value * hidden;
  Vector2 position = content->anchoredPosition();
  const float target = Axis(position, axis) + wantedMin - Axis(content_bounds_.min, axis);
  if (std::fabs(Axis(position, axis) - target) > 0.01f) {
    Axis(position, axis) = target;
    // Set directly, so this works on an axis whose horizontal or vertical flag is off.
    content->SetAnchoredPosition(position);
    Axis(velocity_, axis) = 0;
    UpdateBounds();
  }
}

}  // namespace kiln
