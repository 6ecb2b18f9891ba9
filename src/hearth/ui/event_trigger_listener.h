#pragma once
// The component through which scripts hear a UI object's pointer, selection, move and drag
// events: one callback field per event, each called with the listener's object and the
// event's data. `AddClick`/`RemoveClick` register clicks (on a button's own click event when
// the object has a button), and `CanClickGo`/`GetClickUiNames` ask the current event system
// what lies under a screen point, topmost first. Event data crosses by value: null where a
// path has none (a button's click through AddClick). Main thread only; the hit-test queries
// must not run inside a ray cast.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiln/core/math.h"
#include "kiln/ui/event_trigger.h"

namespace kiln {
class GameObject;
class Transform;
}  // namespace kiln

namespace hearth {

class EventTriggerListener : public kiln::EventTrigger {
 public:
  using VoidDelegate =
      std::function<void(kiln::GameObject*, std::optional<kiln::PointerEventData>)>;
  using BaseDelegate = std::function<void(kiln::GameObject*, std::optional<kiln::BaseEventData>)>;
  using AxisEventDelegate =
      std::function<void(kiln::GameObject*, std::optional<kiln::AxisEventData>)>;

  VoidDelegate onClick, onDown, onEnter, onExit, onUp;
  BaseDelegate onSelect, onUpdateSelect;
  AxisEventDelegate onMove;
  VoidDelegate onDrag, onBeginDrag, onEndDrag;

  // The listener on `go`, attached first when it has none. Null for no object.
  static EventTriggerListener* Get(kiln::GameObject* go);
  static EventTriggerListener* Get(kiln::Transform* transform);

  // With a button on `go`: one more listener of the button's click, called with no event
  // data. Otherwise `onClick` of Get(go) becomes `call`.
  static void AddClick(kiln::GameObject* go, VoidDelegate call);
  // With a button: every listener of its click goes, also those others added. Otherwise
  // `onClick` of Get(go) is cleared (attaching a listener when there was none).
  static void RemoveClick(kiln::GameObject* go);

  // Whether a tap at `screenPos` lands on `gameObject`: the first hit whose object's name is
  // not in `ignoreUIName` decides, and only the object itself counts (not a child).
  bool CanClick(kiln::Vector2 screenPos, const std::vector<std::string>* ignoreUIName) const;
  static bool CanClickGo(const kiln::GameObject* gameObject, kiln::Vector2 screenPos,
                         const std::vector<std::string>* ignoreUIName);
  // The paths (Utility::GetGameObjectPath) of every hit not ignored, topmost first; none when
  // nothing at all is hit, empty when every hit is ignored.
  static std::optional<std::vector<std::string>> GetClickUiNames(
      kiln::Vector2 screenPos, const std::vector<std::string>* ignoreUIName);

  // Published to scripts; nothing here reads it.
  static float& TestLongTime();

  // Each calls its field when it is set, and never the base's entries.
  void OnPointerEnter(kiln::PointerEventData& d) override { Fire(onEnter, d); }
  void OnPointerExit(kiln::PointerEventData& d) override { Fire(onExit, d); }
  void OnDrag(kiln::PointerEventData& d) override { Fire(onDrag, d); }
  void OnPointerDown(kiln::PointerEventData& d) override { Fire(onDown, d); }
  void OnPointerUp(kiln::PointerEventData& d) override { Fire(onUp, d); }
  void OnPointerClick(kiln::PointerEventData& d) override { Fire(onClick, d); }
  void OnSelect(kiln::BaseEventData& d) override { Fire(onSelect, d); }
  void OnMove(kiln::AxisEventData& d) override { Fire(onMove, d); }
  void OnUpdateSelected(kiln::BaseEventData& d) override { Fire(onUpdateSelect, d); }
  void OnBeginDrag(kiln::PointerEventData& d) override { Fire(onBeginDrag, d); }
  void OnEndDrag(kiln::PointerEventData& d) override { Fire(onEndDrag, d); }

 private:
  template <class F, class D>
  void Fire(const F& field, const D& data) {
    if (!field) return;
    const F call = field;  // the callback may replace the field
    call(gameObject(), data);
  }
};

}  // namespace hearth
