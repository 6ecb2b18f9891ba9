/*
 * Exercises the named pool roots and the frame-rate display against a real engine driven by a
 * manual clock. Roots are looked up by name and hang under one shared base object, so the tests
 * follow what happens when a root or that base is destroyed, or when the base already exists. The
 * display test steps frames by hand and inspects the label that was drawn.
 */
#include "hearth/util/pool_root.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"
#include "hearth/util/hud_fps_component.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

class EngineRuntimeTest : public ::testing::Test {
 protected:
  kiln::ManualClock clock;
  // Member order matters: the engine keeps to the clock declared above it and the runtime below is
  // built on the engine, so they are torn down in reverse.
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime runtime{engine};
};

using PoolRootTest = EngineRuntimeTest;

TEST_F(PoolRootTest, RootsHangUnderOneInactivePersistentBase) {
  kiln::Transform* a = PoolRoot::Get("Cells");
  EXPECT_EQ(PoolRoot::Get("Cells"), a);
  kiln::Transform* b = PoolRoot::Get("Effects");
  EXPECT_NE(a, b);
  kiln::Transform* base = a->parent();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->gameObject()->name(), "_PoolRootObj");
  EXPECT_EQ(b->parent(), base);
  EXPECT_FALSE(base->gameObject()->activeSelf());
  // The root is inactive because its parent is, which is how parked objects get switched off.
  EXPECT_FALSE(a->gameObject()->activeInHierarchy()) << "what is parked under a root is inactive";
}

TEST_F(PoolRootTest, DestroyedBaseRebuildsTheTableAndDestroyForgetsOneRoot) {
  kiln::Transform* a = PoolRoot::Get("Cells");
  kiln::Weak<kiln::Transform> weakA(a);
  PoolRoot::Destroy("Cells");
  // The weak handle is empty straight after Destroy, without stepping a frame.
  EXPECT_FALSE(weakA);
  kiln::Transform* again = PoolRoot::Get("Cells");
  EXPECT_TRUE(again);
  // Destroying the base takes the "Cells" root with it, so the next Get must build both again
  // instead of returning a remembered pointer.
  engine.DestroyImmediate(again->parent()->gameObject());
  kiln::Transform* rebuilt = PoolRoot::Get("Cells");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->parent()->gameObject()->name(), "_PoolRootObj");
  PoolRoot::Destroy("never made");
}

TEST_F(PoolRootTest, AnExistingBaseObjectIsAdoptedWithItsChildren) {
  kiln::GameObject* base = engine.CreateGameObject("_PoolRootObj");
  kiln::GameObject* child = engine.CreateGameObject("Bullets");
  child->transform()->SetParent(base->transform(), false);
  EXPECT_EQ(PoolRoot::Get("Bullets"), child->transform());
  EXPECT_TRUE(base->activeSelf()) << "a found base keeps its own state";
}

using HudFpsTest = EngineRuntimeTest;

TEST_F(HudFpsTest, ComponentMeasuresHalfSecondIntervalsAndDrawsEveryPass) {
  auto* hud = engine.CreateGameObject("hud")->AddComponent<HUDFPSComponent>();
  // Thirty steps of 0.05 s make 1.5 s, enough for several half-second intervals, and 1 / 0.05
  // gives the expected 20 frames per second.
  clock.SetAdvancePerFrame(0.05);
  for (int i = 0; i < 30; ++i) engine.Step();
  EXPECT_NEAR(hud->monitor().m_FPS(), 20.0, 2.0);
  // One label after thirty steps shows that labels do not pile up from frame to frame.
  ASSERT_EQ(engine.gui().labels().size(), 1u);
  const auto& label = engine.gui().labels()[0];
  EXPECT_EQ(label.text, hud->monitor().LabelText());
  EXPECT_EQ(label.rect.y, static_cast<float>(engine.screen().height - 50));
  EXPECT_EQ(label.style.fontSize, 36);
  EXPECT_TRUE(label.style.bold);
}

}  // namespace
}  // namespace hearth
