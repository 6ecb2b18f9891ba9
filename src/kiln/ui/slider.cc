/*
 * Holds a number within a range and maps it both ways between pointer or arrow-key input and the
 * anchors of a fill and a handle rectangle. Input handlers compute a target and pass it through
 * Set, which clamps and stores it, moves the rectangles and only then tells listeners. A press has
 * to come before its drags, because it clears or records the offset that UpdateDrag subtracts.
 */
#include "kiln/ui/slider.h"

#include <cmath>

#include "kiln/core/game_object.h"
#include "kiln/ui/event_data.h"
#include "kiln/ui/event_system.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"

namespace kiln {

void Slider::SetFillRect(RectTransform* rect) {
  fillRect_ = Weak<RectTransform>(rect);
  UpdateVisuals();
}
void Slider::SetHandleRect(RectTransform* rect) {
  handleRect_ = Weak<RectTransform>(rect);
  UpdateVisuals();
}
void Slider::SetDirection(Direction d) {
  direction_ = d;
  UpdateVisuals();
}
void Slider::SetMinValue(float v) {
  minValue_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetMaxValue(float v) {
  maxValue_ = v;
  Set(value_, true);
  // Needed even when Set returns early: with value 5, widening 0..10 to 0..20 leaves the value
  // alone but moves its fraction from 0.5 to 0.25.
  UpdateVisuals();
}
void Slider::SetWholeNumbers(bool on) {
  wholeNumbers_ = on;
  Set(value_, true);
  UpdateVisuals();
}

float Slider::Clamp(float v) const {
  float c = math::Clamp(v, std::fmin(minValue_, maxValue_), std::fmax(minValue_, maxValue_));
  if (wholeNumbers_) c = std::round(c);
  return c;
}

void Slider::Set(float v, bool notify) {
  const float next = Clamp(v);
  // An unchanged value ends here, so stepping past an end of the range notifies nobody.
  if (next == value_) return;
  value_ = next;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

float Slider::normalizedValue() const {
  // An empty range would divide by zero below. A reversed range works: min 10, max 0 and value 8
  // give -2 / -10 = 0.2.
  if (math::Approximately(minValue_, maxValue_)) return 0;
  return math::Clamp01((value_ - minValue_) / (maxValue_ - minValue_));
}

void Slider::SetNormalizedValue(float n) {
  SetValue(minValue_ + (maxValue_ - minValue_) * math::Clamp01(n));
}

void Slider::UpdateVisuals() {
  const float n = normalizedValue();
  const int axis = Horizontal() ? 0 : 1;
  auto along = [axis](Vector2 v, float x) {
    (axis == 0 ? v.x : v.y) = x;
    return v;
  };
  if (RectTransform* fill = fillRect_.get()) {
    Image* image = fill->gameObject()->GetComponent<Image>();
    if (image && image->type() == Image::Type::Filled) {
      // A filled image shows the value by its fill; its rectangle stays.
      image->SetFillMethod(axis == 0 ? Image::FillMethod::Horizontal : Image::FillMethod::Vertical);
      image->SetFillOrigin(Reversed() ? 1 : 0);
      image->SetFillAmount(n);
    } else {
      // The other axis keeps its full 0 to 1. At n = 0.3 the fill spans 0 to 0.3, or 0.7 to 1 when
      // reversed.
      fill->SetAnchorMin(along(Vector2::zero(), Reversed() ? 1 - n : 0));
      fill->SetAnchorMax(along(Vector2::one(), Reversed() ? 1 : n));
    }
  }
  if (RectTransform* handle = handleRect_.get()) {
    const float at = Reversed() ? 1 - n : n;
    handle->SetAnchorMin(along(Vector2::zero(), at));
    handle->SetAnchorMax(along(Vector2::one(), at));
  }
}

RectTransform* Slider::ClickRect() const {
  RectTransform* moving = handleRect_ ? handleRect_.get() : fillRect_.get();
  return moving ? dynamic_cast<RectTransform*>(moving->parent()) : nullptr;
}

void Slider::UpdateDrag(PointerEventData& data) {
  RectTransform* area = ClickRect();
  if (!area) return;
  const Rect r = area->rect();
  const float extent = Horizontal() ? r.width : r.height;
  if (extent <= 0) return;
  Vector2 local;
  if (!rect_transform_utility::ScreenPointToLocalPointInRectangle(
          *area, data.position - offset_, data.pointerPressRaycast.camera, local))
    return;
  // Measured from the left or bottom edge: with r.x = -100 and width 200, a local x of 50 gives
  // 150 / 200 = 0.75, or 0.25 when reversed.
  const float along = Horizontal() ? local.x - r.x : local.y - r.y;
  const float n = math::Clamp01(along / extent);
  SetNormalizedValue(Reversed() ? 1 - n : n);
}

void Slider::OnPointerDown(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !Interactable()) return;
  if (EventSystem* system = data.eventSystem()) system->SetSelectedGameObject(gameObject(), data);
  // Cleared first, or a press beside the handle would reuse the offset of an earlier grab.
  offset_ = {};
  const Camera* camera = data.pointerPressRaycast.camera;
  RectTransform* handle = handleRect_.get();
  if (handle &&
      rect_transform_utility::RectangleContainsScreenPoint(*handle, data.position, camera)) {
    // Grabbing the handle moves nothing until the touch does.
    const Vector3 centre = handle->TransformPoint(Vector3{handle->rect().center()});
    // A press at x 108 on a handle centred at 100 stores 8, so a drag to 150 aims the centre at
    // 142 and the handle does not jump.
    offset_ = data.position - rect_transform_utility::WorldToScreenPoint(camera, centre);
    return;
  }
  UpdateDrag(data);
}

void Slider::OnInitializePotentialDrag(PointerEventData& data) {
  data.useDragThreshold = false;
}

void Slider::OnDrag(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !Interactable()) return;
  UpdateDrag(data);
}

void Slider::OnMove(AxisEventData& data) {
  if (!Interactable()) return;
  const bool h = Horizontal();
  float step = wholeNumbers_ ? 1 : (maxValue_ - minValue_) / 10;
  // Moves are screen directions, so a reversed slider flips the sign: RightToLeft over 0..1 steps
  // by -0.1, and Left then raises 0.5 to 0.6.
  if (Reversed()) step = -step;
  switch (data.moveDir) {
    case MoveDirection::Left:
      if (h) SetValue(value_ - step);
      break;
    case MoveDirection::Right:
      if (h) SetValue(value_ + step);
      break;
    case MoveDirection::Down:
      if (!h) SetValue(value_ - step);
      break;
    case MoveDirection::Up:
      if (!h) SetValue(value_ + step);
      break;
    case MoveDirection::None:
      break;
  }
}

}  // namespace kiln
