#pragma once
// Sits on a tappable element inside a cell of a scrolling list and passes the element's drags
// on to the list's scroll rect, so that a drag starting on the element still scrolls the list.
// It is also the element's click handler and does nothing with the click, so a tap on it does
// not reach a button of the cell above it. While `isDown` is set, drags are not passed on
// (begin and end still are). With a recycling list on the scroll rect's object
// (`thisCirScrollRect`), a drag marks `cell` as its dragging cell and the end clears the mark.
// Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"

namespace kiln {
class GameObject;
class ScrollRect;
}  // namespace kiln

namespace hearth {

class CellDragTarget;

class ChatLinkListener : public kiln::Component,
                         public kiln::IPointerClickHandler,
                         public kiln::IBeginDragHandler,
                         public kiln::IDragHandler,
                         public kiln::IEndDragHandler {
 public:
  // The list's scroll rect. Unset at creation: the second scroll rect on the object and its
  // ancestors, nearest first (the first is the cell's own).
  kiln::Weak<kiln::ScrollRect> Scroll;
  kiln::Weak<kiln::GameObject> cell;
  bool isDown = false;
  // The component on Scroll's object that is a CellDragTarget, found at creation (null: none).
  kiln::Weak<kiln::Component> thisCirScrollRect;

  void OnPointerClick(kiln::PointerEventData&) override {}
  void OnBeginDrag(kiln::PointerEventData& data) override;
  void OnDrag(kiln::PointerEventData& data) override;
  void OnEndDrag(kiln::PointerEventData& data) override;

 protected:
  void Awake() override;

 private:
  CellDragTarget* cellTarget() const;
};

}  // namespace hearth
