#pragma once
// The UI event system: one component that turns the frame's touches into UI events (the
// window's mouse arrives as touch 0). Each frame, for every touch: the topmost hit of the ray
// cast (graphic_raycaster.h) is what the touch is over; a press sends pointer-enter, then
// pointer-down to the first handler from the hit up (or picks the click handler), clears the
// selection when the press lands outside the selected object's select handler, and prepares a
// drag on the first drag handler; a move past `pixelDragThreshold` begins the drag (the press
// then no longer clicks) and every later move drags; the release sends pointer-up to the
// pressed object, pointer-click when it is still the click handler under the touch, a drop
// when a drag ends over a drop handler, end-drag, and pointer-exit. The selected object gets
// update-selected every frame and the arrow keys as move events.
//
// "The current event system" is the last one enabled on the engine (`current(engine)`); the
// others stay idle. Main thread only; handlers may destroy objects, the system included.

#include <map>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_data.h"

namespace kiln {

class EventSystem : public Component {
 public:
  // Null when no event system is enabled.
  static EventSystem* current(Engine& engine);

  int pixelDragThreshold() const { return pixelDragThreshold_; }
  void SetPixelDragThreshold(int pixels) { pixelDragThreshold_ = pixels; }
  bool sendNavigationEvents() const { return sendNavigationEvents_; }
  void SetSendNavigationEvents(bool on) { sendNavigationEvents_ = on; }

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  // Deselects the current object and selects `go` (null: none). Ignored while a selection
  // change is running (a select handler selecting again).
  void SetSelectedGameObject(GameObject* go);
  void SetSelectedGameObject(GameObject* go, BaseEventData& data);
  bool alreadySelecting() const { return selecting_; }

  // Every UI hit at `data.position`, topmost first (replaces `results`).
  void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const;
  // Whether a touch is over a UI object (-1: any touch).
  bool IsPointerOverGameObject(int pointerId = -1) const;

  // What Update does on the current event system: one frame of input.
  void Process();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void ProcessTouch(PointerEventData& p, bool pressed, bool released, bool canceled);
  void ProcessPress(PointerEventData& p, GameObject* over);
  void ProcessRelease(PointerEventData& p, GameObject* over, bool canceled);
  void ProcessDrag(PointerEventData& p);
  void HandleEnterExit(PointerEventData& p, GameObject* newEnter);
  void DeselectIfSelectionChanged(GameObject* over, BaseEventData& data);
  void SendSelectionEvents();

  int pixelDragThreshold_ = 10;
  bool sendNavigationEvents_ = true;
  bool selecting_ = false;
  Weak<GameObject> selected_;
  std::map<int, PointerEventData> pointers_;
  std::vector<RaycastResult> scratch_;
};

}  // namespace kiln
