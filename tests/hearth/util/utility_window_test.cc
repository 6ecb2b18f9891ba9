/*
 * Checks the scale that Utility::ResizeWindow returns and the letterbox bars it shows, hides and
 * sizes as a side effect. Build sets the screen size and creates the UI tree, then the test calls
 * ResizeWindow and reads the bars through the pointers kept in the fixture. Build has to come
 * first, except where the absence of a UI root is itself the case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hearth/runtime/runtime.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/rect_transform.h"

namespace hearth {
namespace {

// "UIRoot/RootCanvas" with the four letterbox bars, on a screen of the given size.
class ResizeWindowTest : public ::testing::Test {
 protected:
  void Build(int width, int height) {
    engine.screen() = {width, height};
    kiln::GameObject* root = engine.CreateGameObject("UIRoot");
    kiln::GameObject* canvas = engine.CreateGameObject<kiln::RectTransform>("RootCanvas");
    canvas->transform()->SetParent(root->transform(), false);
    canvas->AddComponent<kiln::Canvas>();
    kiln::GameObject* out = engine.CreateGameObject<kiln::RectTransform>("OutArea");
    out->transform()->SetParent(canvas->transform(), false);
    for (const char* name : {"up", "down", "left", "right"}) {
      kiln::GameObject* bar = engine.CreateGameObject<kiln::RectTransform>(name);
      bar->transform()->SetParent(out->transform(), false);
      bars[name] = bar;
    }
  }
  // Held, since hidden objects are not found by path.
  kiln::GameObject* Bar(const std::string& name) { return bars.at(name); }
  kiln::Vector2 Size(const std::string& name) {
    return dynamic_cast<kiln::RectTransform*>(Bar(name)->transform())->sizeDelta();
  }

  // Declaration order matters: the engine takes the clock's address and the runtime takes the
  // engine, so each is built after what it refers to and destroyed before it.
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime runtime{engine};
  std::map<std::string, kiln::GameObject*> bars;
};

TEST_F(ResizeWindowTest, TheDesignAreaHidesEveryBar) {
  Build(1600, 810);
  EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.125f);
  for (const char* name : {"up", "down", "left", "right"}) EXPECT_FALSE(Bar(name)->activeSelf());
}

TEST_F(ResizeWindowTest, ALargerScreenShowsBarsOfHalfTheExcess) {
  Build(1920, 1080);
  // Hidden first, so the checks below prove that ResizeWindow turns the bars on and does not
  // merely leave them on.
  for (const char* name : {"up", "down", "left", "right"}) Bar(name)->SetActive(false);
  EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.125f);
  for (const char* name : {"up", "down", "left", "right"}) EXPECT_TRUE(Bar(name)->activeSelf());
  // The excess over 1600 x 810 is split between opposite bars: (1080 - 810) / 2 = 135 high and
  // (1920 - 1600) / 2 = 160 wide. The scale stays at the 1.125 of the design area.
  EXPECT_EQ(Size("up"), (kiln::Vector2{0, 135}));
  EXPECT_EQ(Size("down"), (kiln::Vector2{0, 135}));
  EXPECT_EQ(Size("left"), (kiln::Vector2{160, 0}));
  EXPECT_EQ(Size("right"), (kiln::Vector2{160, 0}));
}

TEST_F(ResizeWindowTest, ASmallerOrMissingRootScalesBelowOrAtOne) {
  EXPECT_EQ(Utility::ResizeWindow(), 1.0f);  // no UI root yet
  Build(1280, 720);
  EXPECT_FLOAT_EQ(Utility::ResizeWindow(), 1.0f);
  EXPECT_FALSE(Bar("up")->activeSelf());
  EXPECT_FALSE(Bar("left")->activeSelf());
}

}  // namespace
}  // namespace hearth
