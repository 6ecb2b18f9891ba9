/*
 * Scripts key, touch and mouse state on the fixture's ScriptedInput and checks what Input reports
 * once the engine has stepped. Each test alternates scripted changes with Frame() calls, because
 * one step turns a change into a frame's worth of state. Down and up queries answer true for the
 * single frame in which the change shows, while GetKey follows the held state.
 */
#include "kiln/core/input.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

TEST_F(EngineTest, KeyDownIsTrueForOneFrameOnly) {
  const Input& in = engine_.input();
  input_.HoldKey(KeyCode::Escape);
  Frame();
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(in.GetKey(KeyCode::Escape));
  Frame();
  EXPECT_FALSE(in.GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(in.GetKey(KeyCode::Escape));
  input_.ReleaseKey(KeyCode::Escape);
  Frame();
  EXPECT_TRUE(in.GetKeyUp(KeyCode::Escape));
  EXPECT_FALSE(in.GetKey(KeyCode::Escape));
  // One scripted tap spans two frames: down in the first, then up and no longer held in the
  // second.
  input_.TapKey(KeyCode::Space);
  Frame();
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(in.anyKeyDown());
  Frame();
  EXPECT_FALSE(in.GetKey(KeyCode::Space));
  EXPECT_TRUE(in.GetKeyUp(KeyCode::Space));
  EXPECT_FALSE(in.anyKey());
}

TEST_F(EngineTest, TouchesMoveThroughTheirPhases) {
  const Input& in = engine_.input();
  input_.BeginTouch(3, {10, 20}, 2);
  std::vector<TouchPhase> phases;
  Frame();
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).fingerId, 3);
  EXPECT_EQ(in.GetTouch(0).tapCount, 2);
  phases.push_back(in.GetTouch(0).phase);
  Frame();
  phases.push_back(in.GetTouch(0).phase);
  input_.MoveTouch(3, {15, 20});
  Frame();
  phases.push_back(in.GetTouch(0).phase);
  EXPECT_EQ(in.GetTouch(0).position, Vector2(15, 20));
  // The delta is measured against the previous frame: (15, 20) - (10, 20) = (5, 0).
  EXPECT_EQ(in.GetTouch(0).deltaPosition, Vector2(5, 0));
  input_.EndTouch(3);
  Frame();
  phases.push_back(in.GetTouch(0).phase);
  // An ended touch stays listed for the frame that reports Ended and is dropped one frame later.
  Frame();
  EXPECT_EQ(in.touchCount(), 0);
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Stationary,
                                             TouchPhase::Moved, TouchPhase::Ended}));
  // Both calls come before a single frame, yet no phase is lost: Began shows first and Canceled
  // waits for the next frame.
  input_.BeginTouch(1, {0, 0});
  input_.CancelTouch(1);
  Frame();
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  Frame();
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Canceled);
}

TEST_F(EngineTest, MouseButtonsAndPosition) {
  const Input& in = engine_.input();
  input_.SetMousePosition({3, 4});
  input_.SetMouseButton(0, true);
  Frame();
  EXPECT_EQ(in.mousePosition(), Vector2(3, 4));
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  EXPECT_TRUE(in.GetKeyDown(KeyCode::Mouse0));
  input_.SetMouseButton(0, false);
  Frame();
  EXPECT_TRUE(in.GetMouseButtonUp(0));
  EXPECT_FALSE(in.GetMouseButton(0));
}

}  // namespace
}  // namespace kiln::testing
