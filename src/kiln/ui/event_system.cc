/*
 * Turns the engine's touches into calls on UI handlers. Update runs Process, which sends the
 * selected object's events, drops the data of fingers no longer listed, then ray-casts each touch
 * and passes it to ProcessTouch for press, release or hover and drag. The steps of one touch share
 * its entry in `pointers_`: what the press stores there (the pressed object, the drag object, the
 * flags) decides what later frames send. Handlers run in the middle of these steps and may destroy
 * objects, so targets are kept as weak pointers.
 */
#include "kiln/ui/event_system.h"

#include <algorithm>

#include "kiln/core/engine.h"
#include "kiln/ui/execute_events.h"
#include "kiln/ui/graphic_raycaster.h"

namespace kiln {

namespace ee = execute_events;

namespace {

// Presses closer together than this on the same object count as one multi-click.
constexpr double kMultiClickSeconds = 0.3;

// Compares squared lengths, which saves a square root. With a threshold of 10, a move of (6, 8)
// gives 36 + 64 = 100 and starts the drag, while (6, 7) gives 85 and does not.
bool ShouldStartDrag(Vector2 press, Vector2 now, float threshold, bool useThreshold) {
  if (!useThreshold) return true;
  const Vector2 d = now - press;
  return Vector2::Dot(d, d) >= threshold * threshold;
}

bool IsAncestorOrSelf(const GameObject* ancestor, const GameObject* go) {
  for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (t->gameObject() == ancestor) return true;
  return false;
}

}  // namespace

// Defined here because event_data.h only forward-declares EventSystem.
GameObject* BaseEventData::selectedObject() const {
  return eventSystem_ ? eventSystem_->currentSelectedGameObject() : nullptr;
}

EventSystem* EventSystem::current(Engine& engine) {
  return engine.Service<EventSystem>();
}

void EventSystem::OnEnable() {
  engine().SetService<EventSystem>(this);
}

void EventSystem::OnDisable() {
  // An idle system leaves the current one in place when it is disabled.
  if (engine().Service<EventSystem>() != this) return;
  engine().SetService<EventSystem>(nullptr);
  // There is no break, so among several enabled systems the last one found becomes current.
  for (EventSystem* other : engine().FindObjectsOfType<EventSystem>())
    if (other != this && other->isActiveAndEnabled()) engine().SetService<EventSystem>(other);
}

void EventSystem::Update() {
  Process();
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
  BaseEventData data(this);
  SetSelectedGameObject(go, data);
}

void EventSystem::SetSelectedGameObject(GameObject* go, BaseEventData& data) {
  // Selecting the selected object again sends nothing, and `selecting_` stops a handler from
  // starting a nested change.
  if (selecting_ || go == selected_.get()) return;
  selecting_ = true;
  ee::Execute<IDeselectHandler>(selected_.get(), [&](IDeselectHandler& h) { h.OnDeselect(data); });
  // Set between the two calls: a deselect handler still reads the old selection from the system, a
  // select handler already reads the new one.
  selected_ = Weak<GameObject>(go);
  ee::Execute<ISelectHandler>(go, [&](ISelectHandler& h) { h.OnSelect(data); });
  selecting_ = false;
}

void EventSystem::RaycastAll(const PointerEventData& data,
                             std::vector<RaycastResult>& results) const {
  graphic_raycaster::RaycastAll(engine(), data.position, results);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  for (const auto& [id, p] : pointers_)
    if ((pointerId < 0 || id == pointerId) && p.pointerEnter.get()) return true;
  return false;
}

void EventSystem::Process() {
  if (current(engine()) != this) return;
  // A handler may destroy this system, so `self` is checked after each batch of events, before any
  // member is used again.
  const Weak<EventSystem> self(this);
  SendSelectionEvents();
  if (!self.get()) return;

  const std::vector<Touch> touches = engine().input().touches();
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    const bool present = std::any_of(touches.begin(), touches.end(),
                                     [&](const Touch& t) { return t.fingerId == it->first; });
    it = present ? std::next(it) : pointers_.erase(it);
  }
  for (const Touch& t : touches) {
    // Only a new finger gets fresh data; a known one keeps its press and drag state from earlier
    // frames.
    auto [it, created] = pointers_.try_emplace(t.fingerId, this);
    PointerEventData& p = it->second;
    const bool pressed = t.phase == TouchPhase::Began;
    const bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    p.Reset();
    p.pointerId = t.fingerId;
    // Must come before `position` is overwritten. Going from (100, 50) to (104, 47) gives (4, -3);
    // a new touch has no earlier position, so its delta is zero.
    p.delta = created || pressed ? Vector2::zero() : t.position - p.position;
    p.position = t.position;
    if (pressed) p.pressPosition = t.position;
    RaycastAll(p, scratch_);
    p.pointerCurrentRaycast = scratch_.empty() ? RaycastResult{} : scratch_.front();
    scratch_.clear();
    ProcessTouch(p, pressed, released, t.phase == TouchPhase::Canceled);
    if (!self.get()) return;
    if (released) pointers_.erase(t.fingerId);
  }
}

// A press goes on to the hover and drag steps in the same frame, but its zero delta keeps
// ProcessDrag from doing anything. A release returns early, so movement in its last frame sends no
// drag.
void EventSystem::ProcessTouch(PointerEventData& p, bool pressed, bool released, bool canceled) {
  GameObject* over = p.pointerCurrentRaycast.gameObject.get();
  if (pressed) ProcessPress(p, over);
  if (released) {
    ProcessRelease(p, over, canceled);
    return;
  }
  // While held, a touch is over what it is over; dragging keeps the press's hover.
  if (!p.dragging || over) HandleEnterExit(p, over);
  ProcessDrag(p);
}

void EventSystem::ProcessPress(PointerEventData& p, GameObject* over) {
  p.eligibleForClick = true;
  p.delta = Vector2::zero();
  p.dragging = false;
  // Reset before OnInitializePotentialDrag runs below, so that a handler turning it off there
  // keeps its choice for this press.
  p.useDragThreshold = true;
  p.pressPosition = p.position;
  p.pointerPressRaycast = p.pointerCurrentRaycast;
  // Runs before pointer-down, so an object that a down handler selects is not cleared again by the
  // same press.
  DeselectIfSelectionChanged(over, p);
  if (p.pointerEnter.get() != over) {
    // A touch enters where it lands.
    HandleEnterExit(p, over);
  }
  GameObject* press = ee::ExecuteHierarchy<IPointerDownHandler>(
      over, [&](IPointerDownHandler& h) { h.OnPointerDown(p); });
  // Without a pointer-down handler the click handler counts as pressed, so ProcessRelease still
  // has an object to match for the click.
  if (!press) press = ee::GetEventHandler<IPointerClickHandler>(over);
  const double now = engine().time().unscaledTime();
  if (press && press == p.lastPress.get() && now - p.clickTime < kMultiClickSeconds)
    ++p.clickCount;
  else
    p.clickCount = 1;
  p.clickTime = static_cast<float>(now);
  p.pointerPress = Weak<GameObject>(press);
  p.rawPointerPress = Weak<GameObject>(over);
  p.pointerDrag = Weak<GameObject>(ee::GetEventHandler<IDragHandler>(over));
  ee::Execute<IInitializePotentialDragHandler>(
      p.pointerDrag.get(),
      [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
}

// A cancelled touch ends its press and drag without a click or a drop.
void EventSystem::ProcessRelease(PointerEventData& p, GameObject* over, bool canceled) {
  GameObject* pressed = p.pointerPress.get();
  ee::Execute<IPointerUpHandler>(pressed, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
  // Looked up from what is under the touch now. A finger that went down on one button and comes up
  // on another finds a different handler, and no click is sent.
  GameObject* clickHandler = ee::GetEventHandler<IPointerClickHandler>(over);
  if (!canceled && pressed && pressed == clickHandler && p.eligibleForClick) {
    ee::Execute<IPointerClickHandler>(pressed,
                                      [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
  } else if (!canceled && p.pointerDrag.get() && p.dragging) {
    ee::ExecuteHierarchy<IDropHandler>(over, [&](IDropHandler& h) { h.OnDrop(p); });
  }
  p.eligibleForClick = false;
  p.lastPress = p.pointerPress;
  p.pointerPress.reset();
  p.rawPointerPress.reset();
  // Sent after the drop and for cancelled touches too, so a begun drag gets its end. `dragging`
  // and `pointerDrag` are cleared only afterwards, and the handler can still read them.
  if (p.dragging)
    ee::Execute<IEndDragHandler>(p.pointerDrag.get(), [&](IEndDragHandler& h) { h.OnEndDrag(p); });
  p.dragging = false;
  p.pointerDrag.reset();
  HandleEnterExit(p, nullptr);
}

void EventSystem::ProcessDrag(PointerEventData& p) {
  GameObject* drag = p.pointerDrag.get();
  if (!drag || !p.IsPointerMoving()) return;
  // Measured from the press position, not from the last frame, so a slow drag adds up until it
  // crosses the threshold.
  if (!p.dragging && ShouldStartDrag(p.pressPosition, p.position, float(pixelDragThreshold_),
                                     p.useDragThreshold)) {
    ee::Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(p); });
    p.dragging = true;
  }
  if (!p.dragging) return;
  // A drag takes the press over: the pressed object is released and will not click.
  if (GameObject* pressed = p.pointerPress.get(); pressed && pressed != drag) {
    // Clearing `pointerPress` afterwards also keeps ProcessRelease from sending this object a
    // second pointer-up.
    ee::Execute<IPointerUpHandler>(pressed, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
    p.eligibleForClick = false;
    p.pointerPress.reset();
    p.rawPointerPress.reset();
  }
  // Read again from the weak pointer, since a handler called above may have destroyed the object.
  ee::Execute<IDragHandler>(p.pointerDrag.get(), [&](IDragHandler& h) { h.OnDrag(p); });
}

void EventSystem::HandleEnterExit(PointerEventData& p, GameObject* newEnter) {
  GameObject* old = p.pointerEnter.get();
  if (!newEnter || !old) {
    // Walks a copy, because an exit handler receives `p` and could change `hovered` during the
    // loop.
    for (const Weak<GameObject>& h : std::vector<Weak<GameObject>>(p.hovered))
      ee::Execute<IPointerExitHandler>(h.get(),
                                       [&](IPointerExitHandler& x) { x.OnPointerExit(p); });
    p.hovered.clear();
    if (!newEnter) {
      p.pointerEnter.reset();
      return;
    }
    old = nullptr;
  }
  if (old == newEnter) return;
  // Objects above both stay entered.
  GameObject* common = nullptr;
  // Finds the nearest object that holds both. Moving from Panel/A/Label to Panel/B stops at Panel:
  // Label and A get exit, B gets enter, Panel gets neither. With no shared ancestor `common` stays
  // null and both walks below run to their roots.
  for (Transform* t = newEnter->transform(); t && old; t = t->parent())
    if (IsAncestorOrSelf(t->gameObject(), old)) {
      common = t->gameObject();
      break;
    }
  for (Transform* t = old ? old->transform() : nullptr; t && t->gameObject() != common;
       t = t->parent()) {
    GameObject* go = t->gameObject();
    ee::Execute<IPointerExitHandler>(go, [&](IPointerExitHandler& x) { x.OnPointerExit(p); });
    // Also drops entries whose objects have been destroyed.
    std::erase_if(p.hovered, [&](const Weak<GameObject>& h) { return h.get() == go || !h.get(); });
  }
  p.pointerEnter = Weak<GameObject>(newEnter);
  for (Transform* t = newEnter->transform(); t && t->gameObject() != common; t = t->parent()) {
    GameObject* go = t->gameObject();
    ee::Execute<IPointerEnterHandler>(go, [&](IPointerEnterHandler& x) { x.OnPointerEnter(p); });
    p.hovered.emplace_back(go);
  }
}

// Compares select handlers, not the hit itself, so pressing a label inside the selected object
// keeps the selection.
void EventSystem::DeselectIfSelectionChanged(GameObject* over, BaseEventData& data) {
  if (ee::GetEventHandler<ISelectHandler>(over) != selected_.get())
    SetSelectedGameObject(nullptr, data);
}

void EventSystem::SendSelectionEvents() {
  GameObject* selected = selected_.get();
  if (!selected) return;
  BaseEventData data(this);
  ee::Execute<IUpdateSelectedHandler>(selected,
                                      [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
  // Turning navigation off stops both move and submit, but not update-selected. The selection is
  // read again because the handler just called may have changed it.
  if (!sendNavigationEvents_ || !(selected = selected_.get())) return;
  const Input& in = engine().input();
  AxisEventData move(this);
  // One direction per frame: with Left and Up pressed together, only Left is sent.
  if (in.GetKeyDown(KeyCode::LeftArrow))
    move.moveVector = {-1, 0}, move.moveDir = MoveDirection::Left;
  else if (in.GetKeyDown(KeyCode::RightArrow))
    move.moveVector = {1, 0}, move.moveDir = MoveDirection::Right;
  else if (in.GetKeyDown(KeyCode::UpArrow))
    move.moveVector = {0, 1}, move.moveDir = MoveDirection::Up;
  else if (in.GetKeyDown(KeyCode::DownArrow))
    move.moveVector = {0, -1}, move.moveDir = MoveDirection::Down;
  if (move.moveDir != MoveDirection::None)
    ee::Execute<IMoveHandler>(selected, [&](IMoveHandler& h) { h.OnMove(move); });
  // A move handler may have shifted the selection; Return in the same frame then submits the new
  // object.
  if (!(selected = selected_.get())) return;
  BaseEventData key(this);
  if (in.GetKeyDown(KeyCode::Return))
    ee::Execute<ISubmitHandler>(selected, [&](ISubmitHandler& h) { h.OnSubmit(key); });
}

}  // namespace kiln
