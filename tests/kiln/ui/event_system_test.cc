/*
 * Checks which objects a screen point hits and which events the event system sends for scripted
 * touches and keys. The fixture holds an engine with an 800 × 600 screen, one canvas and one event
 * system; tests lay out boxes in screen pixels, then either ask for the hits directly or feed
 * input and step the engine, since input turns into events only during a step. Recorders on the
 * boxes write what they receive to one log, so the order of events across objects can be compared
 * as a whole.
 */
#include "kiln/ui/event_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace kiln {
namespace {

using Log = std::vector<std::string>;

// Writes "object:event" for every event its object receives.
class Recorder : public Component,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public ISelectHandler,
                 public IDeselectHandler,
                 public IUpdateSelectedHandler,
                 public IMoveHandler {
 public:
  // The log is shared by reference: recorders on several objects append to the same list, which
  // keeps the order between them.
  explicit Recorder(Log& log) : log_(log) {}
  void OnPointerEnter(PointerEventData&) override { Note("enter"); }
  void OnPointerExit(PointerEventData&) override { Note("exit"); }
  void OnPointerDown(PointerEventData&) override { Note("down"); }
  void OnPointerUp(PointerEventData&) override { Note("up"); }
  void OnPointerClick(PointerEventData&) override { Note("click"); }
  void OnBeginDrag(PointerEventData&) override { Note("begin"); }
  // The position goes into the log too, so a test can see which move each drag event belongs to.
  void OnDrag(PointerEventData& d) override { Note("drag " + std::to_string(int(d.position.x))); }
  void OnEndDrag(PointerEventData&) override { Note("end"); }
  void OnDrop(PointerEventData&) override { Note("drop"); }
  void OnSelect(BaseEventData&) override { Note("select"); }
  void OnDeselect(BaseEventData&) override { Note("deselect"); }
  void OnUpdateSelected(BaseEventData&) override { Note("update"); }
  void OnMove(AxisEventData& d) override {
    Note(d.moveDir == MoveDirection::Left ? "move left" : "move");
  }

 private:
  void Note(const std::string& what) { log_.push_back(name() + ":" + what); }
  Log& log_;
};

// A hole: hits inside `hole` (screen pixels) do not count.
class Hole : public Component, public ICanvasRaycastFilter {
 public:
  explicit Hole(Rect hole) : hole_(hole) {}
  // Returning false vetoes the hit for this object and for the graphics below it in the hierarchy,
  // as the shade in the guide shows.
  bool IsRaycastLocationValid(Vector2 p, const Camera*) const override {
    return !hole_.Contains(p);
  }

 private:
  Rect hole_;
};

class EventSystemTest : public ::testing::Test {
 protected:
  EventSystemTest() {
    engine.screen() = {800, 600};
    canvas = engine.CreateGameObject<RectTransform>("Canvas")->AddComponent<Canvas>();
    system = engine.CreateGameObject("EventSystem")->AddComponent<EventSystem>();
  }

  // An image of `size` with its lower-left corner at `at` in the parent.
  GameObject* Box(Component* parent, Vector2 at, Vector2 size, const char* name) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetParent(parent->transform(), false);
    // With anchors and pivot all at the lower-left corner, the anchored position is simply the
    // offset from the parent's corner, and the size delta is the full size.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    go->AddComponent<Image>();
    return go;
  }
  GameObject* Box(GameObject* parent, Vector2 at, Vector2 size, const char* name) {
    return Box(parent->transform(), at, size, name);
  }

  // Asks the event system directly, without a frame or any touch. The names keep the order of the
  // hits, topmost first.
  std::vector<std::string> HitNames(Vector2 at) {
    std::vector<RaycastResult> hits;
    PointerEventData data(system);
    data.position = at;
    system->RaycastAll(data, hits);
    std::vector<std::string> names;
    for (const RaycastResult& h : hits) names.push_back(h.gameObject.get()->name());
    return names;
  }

  // Press and release fall in separate frames, so the event system sees the touch go down before
  // it goes up.
  void Tap(Vector2 at) {
    input.BeginTouch(0, at);
    engine.Step();
    input.EndTouch(0);
    engine.Step();
  }

  // The clock and the input come before the engine, which is given their addresses, so that both
  // are still there while the engine is destroyed.
  ManualClock clock;
  ScriptedInput input;
  Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Canvas* canvas;
  EventSystem* system;
};

TEST_F(EventSystemTest, RayCastListsEveryHitTopmostFirst) {
  GameObject* back = Box(canvas, {0, 0}, {400, 400}, "back");
  Box(back, {50, 50}, {100, 100}, "child");
  Box(canvas, {100, 100}, {100, 100}, "later");
  GameObject* off = Box(canvas, {0, 0}, {400, 400}, "noTarget");
  off->GetComponent<Image>()->SetRaycastTarget(false);
  Box(canvas, {0, 0}, {400, 400}, "disabled")->GetComponent<Image>()->SetEnabled(false);
  Box(canvas, {0, 0}, {400, 400}, "inactive")->SetActive(false);
  // A nested canvas of its own order draws over the root's content; one of a lower order
  // draws below it; a nested canvas without override belongs to its parent's.
  GameObject* popup = Box(canvas, {0, 0}, {300, 300}, "popup");
  Canvas* own = popup->AddComponent<Canvas>();
  own->SetOverrideSorting(true);
  own->SetSortingOrder(5);
  Canvas* below = engine.CreateGameObject<RectTransform>("Below")->AddComponent<Canvas>();
  below->SetSortingOrder(-1);
  Box(below, {0, 0}, {800, 600}, "floor");

  // At (120, 120) the popup's order 5 puts it first; then a later sibling comes before an earlier
  // one, and a child before its parent; the floor's canvas, at -1, is last. The popup ends at 300,
  // so it is missing at (350, 350). The three boxes with the target off, the image disabled or the
  // object inactive also cover the first three points but must not be listed.
  struct Case {
    Vector2 at;
    std::vector<std::string> names;
  } cases[] = {
      {{120, 120}, {"popup", "later", "child", "back", "floor"}},
      {{60, 60}, {"popup", "child", "back", "floor"}},
      {{350, 350}, {"back", "floor"}},
      {{500, 500}, {"floor"}},
  };
  for (const Case& c : cases) EXPECT_EQ(HitNames(c.at), c.names) << c.at.x << "," << c.at.y;

  // Turning the popup away: the ray cast follows its transform.
  popup->transform()->SetLocalEulerAngles({0, 0, 90});
  // Turned a quarter about its lower-left pivot, the popup covers -300 to 0 in x and 0 to 300 in
  // y, so it leaves this point and is hit at x = -100.
  EXPECT_EQ(HitNames({250, 250}), (std::vector<std::string>{"back", "floor"}));
  EXPECT_EQ(HitNames({-100, 100}), std::vector<std::string>{"popup"});
}

TEST_F(EventSystemTest, MasksAndFiltersVetoHits) {
  GameObject* view = Box(canvas, {100, 100}, {100, 100}, "view");
  view->GetComponent<Image>()->SetRaycastTarget(false);
  view->AddComponent<RectMask2D>();
  // In screen pixels the row runs from x = 50 to 350, while the mask lets through only 100 to 200.
  Box(view, {-50, 0}, {300, 50}, "row");  // wider than the view
  GameObject* guide = Box(canvas, {400, 0}, {400, 600}, "guide");
  guide->AddComponent<Hole>(Rect{500, 200, 100, 100});
  Box(guide, {0, 0}, {400, 600}, "shade");

  EXPECT_EQ(HitNames({150, 120}), std::vector<std::string>{"row"});
  EXPECT_TRUE(HitNames({60, 120}).empty());  // the row, outside its mask
  EXPECT_EQ(HitNames({450, 250}), (std::vector<std::string>{"shade", "guide"}));
  EXPECT_TRUE(HitNames({550, 250}).empty());  // through the hole, child and all
  guide->GetComponent<Hole>()->SetEnabled(false);
  EXPECT_EQ(HitNames({550, 250}), (std::vector<std::string>{"shade", "guide"}));

  // Filters above a canvas that sorts on its own are not asked.
  GameObject* inner = Box(view, {0, 0}, {10, 10}, "inner");
  inner->GetComponent<Image>()->SetRaycastTarget(false);
  Canvas* c = inner->AddComponent<Canvas>();
  c->SetOverrideSorting(true);
  // This box lies at x = 400 to 410, well outside the view's mask. It is hit all the same, because
  // its canvas sorts on its own and so cuts it off from the mask above.
  Box(inner, {300, 0}, {10, 10}, "outside");
  EXPECT_EQ(HitNames({405, 105}), (std::vector<std::string>{"outside", "shade", "guide"}));
}

TEST_F(EventSystemTest, TouchesClickButtonsThroughTheRayCast) {
  GameObject* go = Box(canvas, {100, 100}, {200, 80}, "okBtn");
  auto* button = go->AddComponent<Button>();
  Box(go, {10, 10}, {50, 20}, "Text");  // a label over the button takes the press for it
  Box(canvas, {500, 100}, {100, 100}, "cover");
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });

  Tap({120, 120});  // on the label
  Tap({250, 150});
  EXPECT_EQ(clicks, 2);

  // A click needs the release over the object that was pressed. This gesture, the tap on the cover
  // and the tap on the disabled button must all leave the count at 2.
  input.BeginTouch(0, {150, 150});  // pressed on the button, released elsewhere
  engine.Step();
  input.MoveTouch(0, {550, 150});
  engine.Step();
  input.EndTouch(0);
  engine.Step();
  Tap({550, 150});
  button->SetInteractable(false);
  Tap({150, 150});
  EXPECT_EQ(clicks, 2);
  button->SetInteractable(true);
  // Unlike the label, this box is a sibling and not a child of the button, so the press it takes
  // does not pass on to the button.
  Box(canvas, {100, 100}, {50, 50}, "over");  // on top of the button's corner
  Tap({120, 120});
  EXPECT_EQ(clicks, 2);
  Tap({250, 150});
  EXPECT_EQ(clicks, 3);
}

TEST_F(EventSystemTest, PointerEventsInOrderAndDragsPastTheThreshold) {
  Log log;
  GameObject* list = Box(canvas, {0, 0}, {400, 400}, "list");
  list->AddComponent<Recorder>(log);
  GameObject* item = Box(list, {0, 0}, {100, 100}, "item");
  item->AddComponent<Recorder>(log);
  GameObject* bin = Box(canvas, {500, 0}, {100, 100}, "bin");
  bin->AddComponent<Recorder>(log);

  // A tap: entered from the item up, pressed and clicked at the item, exited.
  Tap({50, 50});
  EXPECT_EQ(log, (Log{"item:enter", "list:enter", "item:down", "item:up", "item:click", "item:exit",
                      "list:exit"}));

  // Moving 9 px is no drag and still clicks; 10 px starts one, which takes over the press.
  log.clear();
  input.BeginTouch(0, {50, 50});
  engine.Step();
  input.MoveTouch(0, {59, 50});
  engine.Step();
  EXPECT_EQ(log, (Log{"item:enter", "list:enter", "item:down"}));
  // The distance is taken from the press point at x = 50, not from the last position; this move
  // alone is 1 px.
  input.MoveTouch(0, {60, 50});
  engine.Step();
  input.MoveTouch(0, {550, 50});
  engine.Step();
  input.EndTouch(0);
  engine.Step();
  // Within a frame, exits and enters come before the drag event. The item keeps getting drags
  // after the pointer has left it, because the press belongs to it. On release it gets its up, the
  // object under the pointer gets the drop, and only then does the drag end. No click follows a
  // drag.
  EXPECT_EQ(log, (Log{"item:enter", "list:enter", "item:down", "item:begin", "item:drag 60",
                      "item:exit", "list:exit", "bin:enter", "item:drag 550", "item:up", "bin:drop",
                      "item:end", "bin:exit"}));

  // Without a threshold the first move drags.
  log.clear();
  system->SetPixelDragThreshold(0);
  input.BeginTouch(0, {50, 50});
  engine.Step();
  input.MoveTouch(0, {51, 50});
  engine.Step();
  input.CancelTouch(0);
  engine.Step();
  // A cancelled touch still closes what it opened, with up, end and the exits, but there is
  // neither a drop nor a click.
  EXPECT_EQ(log, (Log{"item:enter", "list:enter", "item:down", "item:begin", "item:drag 51",
                      "item:up", "item:end", "item:exit", "list:exit"}));
}

TEST_F(EventSystemTest, SelectionGetsUpdatesMovesAndGoesOnAPressElsewhere) {
  Log log;
  GameObject* field = Box(canvas, {0, 0}, {100, 100}, "field");
  field->AddComponent<Recorder>(log);
  Box(canvas, {300, 0}, {100, 100}, "plain");
  system->SetSelectedGameObject(field);
  EXPECT_EQ(system->currentSelectedGameObject(), field);
  engine.Step();
  input.TapKey(KeyCode::LeftArrow);
  engine.Step();
  // Select is sent once, by the call itself; each step then sends one update, and in the second
  // step the update comes before the move.
  EXPECT_EQ(log, (Log{"field:select", "field:update", "field:update", "field:move left"}));

  // A press on the selected object keeps it; one elsewhere clears the selection.
  log.clear();
  input.BeginTouch(0, {50, 50});
  engine.Step();
  EXPECT_EQ(system->currentSelectedGameObject(), field);
  input.EndTouch(0);
  engine.Step();
  log.clear();
  Tap({350, 50});
  EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
  // The first frame of the tap still updates the field and then deselects it on the press; in the
  // second frame nothing is selected, so no more updates come.
  EXPECT_EQ(log, (Log{"field:update", "field:deselect"}));
}

TEST_F(EventSystemTest, TheCurrentEventSystemIsTheLastEnabled) {
  EXPECT_EQ(EventSystem::current(engine), system);
  auto* second = engine.CreateGameObject("Second")->AddComponent<EventSystem>();
  EXPECT_EQ(EventSystem::current(engine), second);
  second->SetEnabled(false);
  EXPECT_EQ(EventSystem::current(engine), system);
  // The second system is still disabled, so none is left to be current. The fixture's system
  // pointer is dead from here on, and HitNames, which uses it, cannot be called in the rest of
  // this test.
  engine.DestroyImmediate(system->gameObject());
  EXPECT_EQ(EventSystem::current(engine), nullptr);

  // The idle one delivers nothing: only the current system turns touches into clicks.
  second->SetEnabled(true);
  auto* idle = engine.CreateGameObject("Idle")->AddComponent<EventSystem>();
  // Adding the idle system made it the last enabled; switching the second one off and on puts that
  // one last again.
  second->SetEnabled(false);
  second->SetEnabled(true);
  EXPECT_EQ(EventSystem::current(engine), second);
  auto* button = Box(canvas, {0, 0}, {100, 100}, "b")->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  Tap({50, 50});
  // If both enabled systems handled the touch, the count would be 2.
  EXPECT_EQ(clicks, 1);
  (void)idle;
}

}  // namespace
}  // namespace kiln
