#pragma once
// What the event system hands to handlers: the base data (the event system and the current
// selection), pointer data (one per touch: where it is, where it was pressed, what it
// entered, pressed and drags) and axis data (a move's direction), and one ray-cast hit.
// Pointer data lives in the event system for as long as its touch; handlers may keep copies.
// Main thread only.

#include <vector>

#include "kiln/core/math.h"
#include "kiln/core/weak.h"

namespace kiln {

class Camera;
class EventSystem;
class GameObject;
class Graphic;

// One UI object under a screen point. `depth` counts graphics in drawing order within the
// hit's canvas; `sortingOrder` is the canvas's render order.
struct RaycastResult {
  Weak<GameObject> gameObject;
  Weak<Graphic> graphic;
  int sortingOrder = 0;
  int depth = 0;
  Vector2 screenPosition;
  Camera* camera = nullptr;  // null: an overlay canvas
  bool isValid() const { return gameObject.get() != nullptr; }
};

class BaseEventData {
 public:
  explicit BaseEventData(EventSystem* eventSystem) : eventSystem_(eventSystem) {}
  virtual ~BaseEventData() = default;
  EventSystem* eventSystem() const { return eventSystem_; }
  // The event system's current selection (null without an event system).
  GameObject* selectedObject() const;
  // A handler that takes the event sets it so that it goes no further.
  bool used() const { return used_; }
  void Use() { used_ = true; }
  void Reset() { used_ = false; }

 private:
  EventSystem* eventSystem_;
  bool used_ = false;
};

enum class MoveDirection { Left, Up, Right, Down, None };

class AxisEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector;
  MoveDirection moveDir = MoveDirection::None;
};

class PointerEventData : public BaseEventData {
 public:
  enum class InputButton { Left, Right, Middle };
  using BaseEventData::BaseEventData;

  int pointerId = 0;
  InputButton button = InputButton::Left;
  Vector2 position, delta, pressPosition;
  Vector2 scrollDelta;  // of a scroll event (a wheel's notches)
  float clickTime = 0;  // unscaled seconds of the last press
  int clickCount = 0;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  RaycastResult pointerCurrentRaycast, pointerPressRaycast;

  Weak<GameObject> pointerEnter;     // the object the pointer is over
  Weak<GameObject> pointerPress;     // the object that took the press
  Weak<GameObject> rawPointerPress;  // the object under the press, handler or not
  Weak<GameObject> lastPress;
  Weak<GameObject> pointerDrag;  // the object that takes the drag
  std::vector<Weak<GameObject>> hovered;

  bool IsPointerMoving() const { return Vector2::Dot(delta, delta) > 0; }
};

}  // namespace kiln
