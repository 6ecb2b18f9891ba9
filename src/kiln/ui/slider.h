#pragma once
// A slider: a value between `minValue` and `maxValue` (whole numbers when `wholeNumbers`),
// shown by a fill rectangle that stretches from the start side to the value and a handle
// rectangle placed at it, along `direction`. A press on the slider moves the value to the
// point under the touch (a press on the handle keeps the handle's offset from the touch), a
// drag follows the touch without waiting for the drag threshold, and the arrow keys of the
// slider's axis step it when it is selected (a tenth of the range, or 1 for whole numbers).
// Every change of the value (not `SetValueWithoutNotify`) runs `onValueChanged`. Main thread
// only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/value_event.h"

namespace kiln {

class RectTransform;

class Slider : public Component,
               public IPointerDownHandler,
               public IInitializePotentialDragHandler,
               public IDragHandler,
               public IMoveHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  static constexpr std::pair<const char*, Direction> kDirectionNames[] = {
      {"LeftToRight", Direction::LeftToRight},
      {"RightToLeft", Direction::RightToLeft},
      {"BottomToTop", Direction::BottomToTop},
      {"TopToBottom", Direction::TopToBottom}};

  RectTransform* fillRect() const { return fillRect_.get(); }
  void SetFillRect(RectTransform* rect);
  RectTransform* handleRect() const { return handleRect_.get(); }
  void SetHandleRect(RectTransform* rect);
  Direction direction() const { return direction_; }
  void SetDirection(Direction d);

  float minValue() const { return minValue_; }
  void SetMinValue(float v);
  float maxValue() const { return maxValue_; }
  void SetMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void SetWholeNumbers(bool on);

  // Clamped to the range (either order of min and max) and rounded for whole numbers.
  float value() const { return value_; }
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  // The value as a fraction of the range: 0 at minValue, 1 at maxValue (0 for an empty range).
  float normalizedValue() const;
  void SetNormalizedValue(float n);

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }

  ValueEvent<float> onValueChanged;

  void OnPointerDown(PointerEventData& data) override;
  void OnInitializePotentialDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnMove(AxisEventData& data) override;

 protected:
  void OnEnable() override { UpdateVisuals(); }

 private:
  bool Interactable() const { return interactable_ && isActiveAndEnabled(); }
  bool Horizontal() const {
    return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft;
  }
  bool Reversed() const {
    return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom;
  }
  float Clamp(float v) const;
  void Set(float v, bool notify);
  // Places the fill and the handle for the current value.
  void UpdateVisuals();
  // The value for the pointer's position in the rectangle the handle (or fill) moves in.
  void UpdateDrag(PointerEventData& data);
  RectTransform* ClickRect() const;

  Weak<RectTransform> fillRect_, handleRect_;
  Direction direction_ = Direction::LeftToRight;
  float minValue_ = 0, maxValue_ = 1, value_ = 0;
  bool wholeNumbers_ = false;
  bool interactable_ = true;
  Vector2 offset_;  // from the touch to the handle's centre, on a press on the handle
};

}  // namespace kiln
