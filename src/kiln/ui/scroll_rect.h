#pragma once
// A scroll view: its `content` rectangle moves inside the `viewport` (its own rectangle when
// unset) as a touch drags it, horizontally and/or vertically. Past the viewport's edges the
// content either goes freely (Unrestricted), stretches with growing resistance and springs
// back over about `elasticity` seconds once released (Elastic), or stops at the edge
// (Clamped). A released drag goes on with its velocity (`inertia`), which falls to
// `decelerationRate` of itself per second. Time is the engine clock's unscaled frame time, so
// the movement runs in LateUpdate frame by frame. `normalizedPosition` is 0..1 on each axis
// (0: left or bottom edge of the content in view); `onValueChanged` sends it whenever the
// content, the view or the position changed since the last frame. Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/value_event.h"

namespace kiln {

class RectTransform;

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };

  RectTransform* content() const { return content_.get(); }
  void SetContent(RectTransform* rt) { content_ = Weak<RectTransform>(rt); }
  // The viewport, or the scroll rect's own rectangle when none is set.
  RectTransform* viewport() const;
  void SetViewport(RectTransform* rt) { viewport_ = Weak<RectTransform>(rt); }
  // The viewport as set (null: none).
  RectTransform* viewportOrNull() const { return viewport_.get(); }

  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds to spring back, roughly
  bool inertia = true;
  float decelerationRate = 0.135f;  // of the velocity left after one second
  float scrollSensitivity = 1;      // content units per scroll notch

  Vector2 velocity() const { return velocity_; }
  void SetVelocity(Vector2 v) { velocity_ = v; }
  bool dragging() const { return dragging_; }

  Vector2 normalizedPosition();
  void SetNormalizedPosition(Vector2 p);
  float horizontalNormalizedPosition() { return normalizedPosition().x; }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
  float verticalNormalizedPosition() { return normalizedPosition().y; }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
  // Stops the inertia.
  void StopMovement() { velocity_ = {}; }

  ValueEvent<Vector2> onValueChanged;

  void OnInitializePotentialDrag(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnScroll(PointerEventData& data) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  struct Bounds {
    Vector2 min, max;
    Vector2 size() const { return max - min; }
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };
  void UpdateBounds();
  // How far the content, moved by `delta`, must go back to sit inside the view.
  Vector2 CalculateOffset(Vector2 delta) const;
  void SetContentAnchoredPosition(Vector2 p);
  void SetNormalizedPosition(float value, int axis);
  void UpdatePrevData();
  bool Usable() const;

  Weak<RectTransform> content_, viewport_;
  Vector2 velocity_;
  bool dragging_ = false;
  bool scrolling_ = false;
  Vector2 pointerStartLocal_, contentStartPosition_;
  Bounds view_, content_bounds_, prevView_, prevContent_;
  Vector2 prevPosition_;
  bool hasPrev_ = false;
};

}  // namespace kiln
