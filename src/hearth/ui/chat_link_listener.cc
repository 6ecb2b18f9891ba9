/*
 * Awake settles the scroll rect and its list once; the drag handlers then work through those weak
 * references and do nothing when the scroll rect is gone.
 */
#include "hearth/ui/chat_link_listener.h"

#include "hearth/ui/cell_drag_target.h"
#include "kiln/core/game_object.h"
#include "kiln/core/transform.h"
#include "kiln/ui/ui.h"

namespace hearth {

void ChatLinkListener::Awake() {
  if (!Scroll.get()) {
    int found = 0;
    // `found` counts across objects, so two scroll rects on one ancestor are the first and the
    // second. The inner break leaves one object's components only; the loop condition ends the
    // climb.
    for (kiln::Transform* t = transform(); t && !Scroll.get(); t = t->parent())
      for (kiln::ScrollRect* s : t->gameObject()->GetComponents<kiln::ScrollRect>())
        if (++found == 2) {
          Scroll = s;
          break;
        }
  }
  if (kiln::ScrollRect* s = Scroll.get())
    for (kiln::Component* c : s->GetComponents<kiln::Component>())
      if (dynamic_cast<CellDragTarget*>(c)) {
        thisCirScrollRect = c;
        break;
      }
}

CellDragTarget* ChatLinkListener::cellTarget() const {
  // CellDragTarget is no Component, so the component is held weakly and cast at each use; a null
  // one casts to null.
  return dynamic_cast<CellDragTarget*>(thisCirScrollRect.get());
}

void ChatLinkListener::OnBeginDrag(kiln::PointerEventData& data) {
  if (kiln::ScrollRect* s = Scroll.get()) s->OnBeginDrag(data);
}

void ChatLinkListener::OnDrag(kiln::PointerEventData& data) {
  if (isDown) return;
  kiln::ScrollRect* s = Scroll.get();
  if (!s) return;
  s->OnDrag(data);
  if (CellDragTarget* target = cellTarget()) target->draggingCell = cell;
}

void ChatLinkListener::OnEndDrag(kiln::PointerEventData& data) {
  kiln::ScrollRect* s = Scroll.get();
  if (!s) return;
  s->OnEndDrag(data);
  if (CellDragTarget* target = cellTarget()) target->draggingCell = {};
}

}  // namespace hearth
