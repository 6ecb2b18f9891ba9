/*
 * Lets callbacks be attached to UI events as data, without writing a handler class. Each handler
 * override passes its event's type and data to Run, which calls the matching `entries` in list
 * order.
 */
#pragma once
// A component that receives every UI event on its object through one virtual handler per
// event. The base handlers run the `entries` registered for that event; a subclass
// overrides the handlers it wants to take over. Main thread only.

#include <functional>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/ui/event_handlers.h"

namespace kiln {

// A new event needs a value here, its interface among the bases of EventTrigger, and an override
// that passes the value to Run.
enum class EventTriggerType {
  PointerEnter,
  PointerExit,
  PointerDown,
  PointerUp,
  PointerClick,
  Drag,
  Drop,
  Scroll,
  UpdateSelected,
  Select,
  Deselect,
  Move,
  InitializePotentialDrag,
  BeginDrag,
  EndDrag,
  Submit,
  Cancel,
};

// Implementing all these interfaces makes the object a target for each of them, even with no entry
// registered. On a child of a scrolling area, for example, it takes the drag and scroll events
// that would otherwise go up to the ancestor.
class EventTrigger : public Component,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IDropHandler,
                     public IScrollHandler,
                     public IUpdateSelectedHandler,
                     public ISelectHandler,
                     public IDeselectHandler,
                     public IMoveHandler,
                     public ISubmitHandler,
                     public ICancelHandler {
 public:
  struct Entry {
    // Has no default value, so set it when building an entry.
    EventTriggerType eventID;
    // May be empty; Run then skips the entry. The argument is really a PointerEventData for
    // pointer, drag, drop and scroll events and an AxisEventData for Move, so a callback can cast
    // it down according to `eventID`.
    std::function<void(BaseEventData&)> callback;
  };
  std::vector<Entry> entries;

  // An override in a subclass that does not call the base handler silences the entries for that
  // event.
  void OnPointerEnter(PointerEventData& d) override { Run(EventTriggerType::PointerEnter, d); }
  void OnPointerExit(PointerEventData& d) override { Run(EventTriggerType::PointerExit, d); }
  void OnPointerDown(PointerEventData& d) override { Run(EventTriggerType::PointerDown, d); }
  void OnPointerUp(PointerEventData& d) override { Run(EventTriggerType::PointerUp, d); }
  void OnPointerClick(PointerEventData& d) override { Run(EventTriggerType::PointerClick, d); }
  void OnInitializePotentialDrag(PointerEventData& d) override {
    Run(EventTriggerType::InitializePotentialDrag, d);
  }
  void OnBeginDrag(PointerEventData& d) override { Run(EventTriggerType::BeginDrag, d); }
  void OnDrag(PointerEventData& d) override { Run(EventTriggerType::Drag, d); }
  void OnEndDrag(PointerEventData& d) override { Run(EventTriggerType::EndDrag, d); }
  void OnDrop(PointerEventData& d) override { Run(EventTriggerType::Drop, d); }
  void OnScroll(PointerEventData& d) override { Run(EventTriggerType::Scroll, d); }
  void OnUpdateSelected(BaseEventData& d) override { Run(EventTriggerType::UpdateSelected, d); }
  void OnSelect(BaseEventData& d) override { Run(EventTriggerType::Select, d); }
  void OnDeselect(BaseEventData& d) override { Run(EventTriggerType::Deselect, d); }
  void OnMove(AxisEventData& d) override { Run(EventTriggerType::Move, d); }
  void OnSubmit(BaseEventData& d) override { Run(EventTriggerType::Submit, d); }
  void OnCancel(BaseEventData& d) override { Run(EventTriggerType::Cancel, d); }

 private:
  // With entries for Drag, Drop and Drag, a drag event runs the first and the third. An entry
  // added by a callback waits for the next event, and one removed by a callback still runs this
  // time.
  void Run(EventTriggerType type, BaseEventData& data) {
    // Copied: an entry may change the list.
    const std::vector<Entry> now = entries;
    // `used()` is not checked, so a callback that calls Use() does not stop the entries after it.
    for (const Entry& e : now)
      if (e.eventID == type && e.callback) e.callback(data);
  }
};

}  // namespace kiln
