#include "kiln/ui/rect_transform_utility.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {
namespace {

// An overlay canvas's world space is the screen's pixels: a 100 × 50 rectangle (pivot at its
// centre) placed at (200, 100), turned by 90° and scaled by 2 on x.
TEST(RectTransformUtilityTest, OverlayPointsMapThroughTheRectanglesOwnTransform) {
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  auto* canvasGo = engine.CreateGameObject<RectTransform>("Canvas");
  canvasGo->AddComponent<Canvas>();
  auto* go = engine.CreateGameObject<RectTransform>("panel");
  auto* rt = dynamic_cast<RectTransform*>(go->transform());
  rt->SetParent(canvasGo->transform(), false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetSizeDelta({100, 50});
  rt->SetAnchoredPosition({200, 100});

  struct Case {
    Vector2 screen;
    bool inside;
    Vector2 local;
  } plain[] = {
      {{200, 100}, true, {0, 0}},
      {{249, 124}, true, {49, 24}},
      {{251, 100}, false, {51, 0}},
      {{150, 75}, true, {-50, -25}},  // the corner itself counts
  };
  for (const Case& c : plain) {
    Vector2 local;
    ASSERT_TRUE(
        rect_transform_utility::ScreenPointToLocalPointInRectangle(*rt, c.screen, nullptr, local));
    EXPECT_NEAR(local.x, c.local.x, 1e-3) << c.screen.x << "," << c.screen.y;
    EXPECT_NEAR(local.y, c.local.y, 1e-3) << c.screen.x << "," << c.screen.y;
    EXPECT_EQ(rect_transform_utility::RectangleContainsScreenPoint(*rt, c.screen, nullptr),
              c.inside);
  }

  rt->SetLocalScale({2, 1, 1});
  rt->SetLocalEulerAngles({0, 0, 90});
  // Local +x now points up the screen, two pixels per unit; local +y points left.
  Vector2 local;
  ASSERT_TRUE(
      rect_transform_utility::ScreenPointToLocalPointInRectangle(*rt, {190, 160}, nullptr, local));
  EXPECT_NEAR(local.x, 30, 1e-3);
  EXPECT_NEAR(local.y, 10, 1e-3);
  EXPECT_TRUE(rect_transform_utility::RectangleContainsScreenPoint(*rt, {200, 195}, nullptr));
  EXPECT_FALSE(rect_transform_utility::RectangleContainsScreenPoint(*rt, {240, 100}, nullptr));
  const Vector2 back =
      rect_transform_utility::WorldToScreenPoint(nullptr, rt->TransformPoint({30, 10, 0}));
  EXPECT_NEAR(back.x, 190, 1e-3);
  EXPECT_NEAR(back.y, 160, 1e-3);
}

}  // namespace
}  // namespace kiln
