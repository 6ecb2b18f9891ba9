/*
 * Tests the listener that passes pointer events on one object to handler fields, along with its
 * static helpers for clicks and hit tests. Injected touches go through the event system, which ray
 * casts to find the object under the touch. AddClick takes one of two routes: on a button it adds
 * to the button's own click, elsewhere it sets the field of an attached listener. The hit tests
 * query the same canvas directly for a point, with no touch involved.
 */
#include "hearth/ui/event_trigger_listener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using Names = std::vector<std::string>;

// "UIRoot/RootCanvas" on an 800 × 600 screen with an event system, driven by touches.
class EventTriggerListenerTest : public ::testing::Test {
 protected:
  // The root canvas gets no image, so empty space on it is not a hit, and its parent gives object
  // paths their "/UIRoot/RootCanvas" prefix.
  EventTriggerListenerTest() {
    engine.screen() = {800, 600};
    auto* root = engine.CreateGameObject<kiln::RectTransform>("UIRoot");
    canvas = Box(root, {0, 0}, {800, 600}, "RootCanvas", false);
    canvas->AddComponent<kiln::Canvas>();
    engine.CreateGameObject("EventSystem")->AddComponent<kiln::EventSystem>();
  }

  // Anchors and pivot at (0, 0) make the position the box's lower left corner, measured from the
  // parent's. Without an image the object has nothing for a ray cast to hit.
  kiln::GameObject* Box(kiln::GameObject* parent, kiln::Vector2 at, kiln::Vector2 size,
                        const char* name, bool image = true) {
    auto* go = engine.CreateGameObject<kiln::RectTransform>(name);
    auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
    rt->SetParent(parent->transform(), false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    if (image) go->AddComponent<kiln::Image>();
    return go;
  }

  // Each step lets the event system see one state of the touch, down and then up.
  void Tap(kiln::Vector2 at) {
    input.BeginTouch(0, at);
    engine.Step();
    input.EndTouch(0);
    engine.Step();
  }

  // The clock and the input are declared before the engine, which is given pointers to them.
  // Members are destroyed in reverse order, so both outlive it.
  kiln::ManualClock clock;
  kiln::ScriptedInput input;
  kiln::Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Runtime runtime{engine};
  kiln::GameObject* canvas;
};

TEST_F(EventTriggerListenerTest, HitTestsTakeTheTopmostHitNotIgnored) {
  kiln::GameObject* panel = Box(canvas, {100, 100}, {300, 300}, "panel");
  Box(panel, {0, 0}, {100, 100}, "icon");
  Box(canvas, {600, 0}, {100, 100}, "far")->GetComponent<kiln::Image>()->SetRaycastTarget(false);
  const Names icon{"icon"}, both{"icon", "panel"}, none{};

  struct Case {
    kiln::GameObject* target;
    kiln::Vector2 at;
    // Holds plain object names, not paths. Null and an empty list both ignore nothing.
    const Names* ignore;
    bool can;
  } cases[] = {
      {panel, {300, 300}, nullptr, true},
      {panel, {150, 150}, nullptr, false},  // the child on top takes the tap
      {panel, {150, 150}, &none, false},
      {panel, {150, 150}, &icon, true},    // ...unless it is ignored
      {panel, {150, 150}, &both, false},   // every hit ignored
      {panel, {650, 50}, nullptr, false},  // nothing there that takes ray casts
      {panel, {-10, 50}, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EventTriggerListener::CanClickGo(c.target, c.at, c.ignore), c.can)
        << c.at.x << "," << c.at.y;
  EXPECT_TRUE(EventTriggerListener::Get(panel)->CanClick({300, 300}, nullptr));

  // Hits are listed from the topmost down, so the icon comes before the panel that holds it.
  EXPECT_EQ(EventTriggerListener::GetClickUiNames({150, 150}, nullptr),
            (Names{"/UIRoot/RootCanvas/panel/icon", "/UIRoot/RootCanvas/panel"}));
  EXPECT_EQ(EventTriggerListener::GetClickUiNames({150, 150}, &icon),
            Names{"/UIRoot/RootCanvas/panel"});
  // Nothing hit is none; everything ignored is an empty list.
  EXPECT_EQ(EventTriggerListener::GetClickUiNames({650, 50}, nullptr), std::nullopt);
  EXPECT_EQ(EventTriggerListener::GetClickUiNames({150, 150}, &both), Names{});
  EXPECT_EQ(Utility::GetGameObjectPath(nullptr), "");
}

TEST_F(EventTriggerListenerTest, AddClickAndRemoveClickOnButtonsAndOtherObjects) {
  kiln::GameObject* okBtn = Box(canvas, {0, 0}, {100, 100}, "okBtn");
  auto* button = okBtn->AddComponent<kiln::Button>();
  kiln::GameObject* card = Box(canvas, {200, 0}, {100, 100}, "card");
  std::vector<std::string> calls;
  // The returned handler records its tag, the object's name and whether event data came along,
  // which tells the button route from the listener route.
  auto note = [&](const char* tag) {
    return [&calls, tag](kiln::GameObject* go, std::optional<kiln::PointerEventData> d) {
      calls.push_back(std::string(tag) + " " + go->name() + (d ? " data" : " null"));
    };
  };

  // On a button: each call adds a listener of the button's click, with no event data, and no
  // listener is attached.
  int others = 0;
  button->onClick.AddListener([&] { ++others; });
  EventTriggerListener::AddClick(okBtn, note("a"));
  EventTriggerListener::AddClick(okBtn, note("b"));
  EXPECT_EQ(okBtn->GetComponent<EventTriggerListener>(), nullptr);
  Tap({50, 50});
  EXPECT_EQ(calls, (Names{"a okBtn null", "b okBtn null"}));
  // The listener added directly to the button still ran, so AddClick adds to the existing ones
  // instead of replacing them.
  EXPECT_EQ(others, 1);
  // RemoveClick clears them all, the ones added elsewhere too.
  EventTriggerListener::RemoveClick(okBtn);
  calls.clear();
  Tap({50, 50});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(others, 1);

  // Elsewhere: the listener's onClick, replaced by a second AddClick, fed the tap's data.
  EventTriggerListener::AddClick(card, note("a"));
  EventTriggerListener::AddClick(card, note("b"));
  EventTriggerListener* listener = card->GetComponent<EventTriggerListener>();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(EventTriggerListener::Get(card), listener);
  EXPECT_EQ(EventTriggerListener::Get(card->transform()), listener);
  Tap({250, 50});
  EXPECT_EQ(calls, Names{"b card data"});
  EventTriggerListener::RemoveClick(card);
  EXPECT_FALSE(listener->onClick);
  // Two AddClick calls, two Get calls and RemoveClick all shared one component: removing the click
  // empties the field and leaves the listener attached.
  EXPECT_EQ(card->GetComponents<EventTriggerListener>().size(), 1u);

  // RemoveClick on an object without a listener attaches an empty one.
  kiln::GameObject* plain = Box(canvas, {400, 0}, {100, 100}, "plain");
  EventTriggerListener::RemoveClick(plain);
  ASSERT_NE(plain->GetComponent<EventTriggerListener>(), nullptr);
  EXPECT_FALSE(plain->GetComponent<EventTriggerListener>()->onClick);
}

TEST_F(EventTriggerListenerTest, FieldsHearTheirEventsAndTheBaseEntriesNever) {
  kiln::GameObject* handle = Box(canvas, {0, 0}, {100, 100}, "handle");
  EventTriggerListener* l = EventTriggerListener::Get(handle);
  std::vector<std::string> log;
  // Reads the data without checking for it, so these handlers fit only events that arrive with
  // pointer data.
  auto voidFn = [&](const char* what) {
    return [&log, what](kiln::GameObject*, std::optional<kiln::PointerEventData> d) {
      log.push_back(std::string(what) + " " + std::to_string(int(d->position.x)));
    };
  };
  l->onDown = voidFn("down");
  l->onUp = voidFn("up");
  l->onBeginDrag = voidFn("begin");
  l->onDrag = voidFn("drag");
  l->onEndDrag = voidFn("end");
  l->onEnter = voidFn("enter");
  l->onExit = voidFn("exit");
  // Selection does not come from a pointer, so this field takes the base event data and has no
  // position to log.
  l->onSelect = [&](kiln::GameObject* go, std::optional<kiln::BaseEventData>) {
    log.push_back("select " + go->name());
  };
  int entries = 0;
  for (auto type : {kiln::EventTriggerType::PointerDown, kiln::EventTriggerType::Drag,
                    kiln::EventTriggerType::PointerClick})
    l->entries.push_back({type, [&](kiln::BaseEventData&) { ++entries; }});

  // The touch moves 30 to the right between press and release, enough to start a drag.
  input.BeginTouch(0, {10, 10});
  engine.Step();
  input.MoveTouch(0, {40, 10});
  engine.Step();
  input.EndTouch(0);
  engine.Step();
  // The three steps give enter and down at 10, then begin and drag at 40, then up, end and exit at
  // 40. Up comes before end, and exit is last because lifting the touch also ends its hover.
  EXPECT_EQ(log,
            (Names{"enter 10", "down 10", "begin 40", "drag 40", "up 40", "end 40", "exit 40"}));
  // A null field is a no-op (the click here), and the entries of the handled events never run.
  EXPECT_EQ(entries, 0);
  // Selecting through the event system calls onSelect directly, without a touch or a frame.
  kiln::EventSystem::current(engine)->SetSelectedGameObject(handle);
  EXPECT_EQ(log.back(), "select handle");
}

}  // namespace
}  // namespace hearth
