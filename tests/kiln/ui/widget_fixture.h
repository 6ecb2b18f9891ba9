#pragma once
// An engine with scripted touches, a manual clock, one canvas on an 800 × 600 screen and an
// event system, for driving widgets through the real ray cast; helpers place image boxes by
// their lower-left corner and move one finger frame by frame.

#include <gtest/gtest.h>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace kiln::test {

class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    engine.screen() = {800, 600};
    canvas = engine.CreateGameObject<RectTransform>("Canvas")->AddComponent<Canvas>();
    system = engine.CreateGameObject("EventSystem")->AddComponent<EventSystem>();
  }
  ~WidgetTest() override { engine.Shutdown(); }

  // An image box of `size` with its lower-left corner at `at` of the parent's lower-left.
  GameObject* Box(Transform* parent, Vector2 at, Vector2 size, const char* name) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->SetParent(parent, false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    go->AddComponent<Image>();
    return go;
  }
  GameObject* Box(Component* parent, Vector2 at, Vector2 size, const char* name) {
    return Box(parent->transform(), at, size, name);
  }
  GameObject* Box(GameObject* parent, Vector2 at, Vector2 size, const char* name) {
    return Box(parent->transform(), at, size, name);
  }
  static RectTransform* Rt(GameObject* go) { return static_cast<RectTransform*>(go->transform()); }

  void Frame() {
    clock.Advance(1.0 / 30);
    engine.Step();
  }
  void Press(Vector2 at) {
    input.BeginTouch(0, at);
    Frame();
  }
  void MoveTo(Vector2 at) {
    input.MoveTouch(0, at);
    Frame();
  }
  void Release() {
    input.EndTouch(0);
    Frame();
  }
  void Tap(Vector2 at) {
    Press(at);
    Release();
  }

  ManualClock clock;
  ScriptedInput input;
  Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Canvas* canvas;
  EventSystem* system;
};

}  // namespace kiln::test
