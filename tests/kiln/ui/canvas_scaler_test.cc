/*
 * Checks how a canvas scaler turns the screen size into canvas units, and that the canvas still
 * fills its screen or camera view and takes hits at the right pixels. Each test builds a
 * ScalerScene for one screen size, sets up the scaler, and steps the engine so that the new factor
 * reaches the canvas rectangle. The factor is screen pixels per canvas unit, so the rectangle gets
 * smaller as the factor grows.
 */
#include "kiln/ui/canvas_scaler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/ui/ui.h"

namespace kiln {
namespace {

struct ScalerScene {
  // The screen size is set before the canvas exists, so the canvas starts out with the size under
  // test.
  explicit ScalerScene(Screen screen) {
    engine.screen() = screen;
    go = engine.CreateGameObject<RectTransform>("Canvas");
    canvas = go->AddComponent<Canvas>();
    scaler = go->AddComponent<CanvasScaler>();
  }
  RectTransform* rect() const { return dynamic_cast<RectTransform*>(go->transform()); }

  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  GameObject* go;
  Canvas* canvas;
  CanvasScaler* scaler;
};

TEST(CanvasScaler, ModesGiveTheCanvasItsUnitsAndKeepItOnTheScreen) {
  using Mode = CanvasScaler::ScaleMode;
  using Match = CanvasScaler::ScreenMatchMode;
  // Against the 1280 × 720 reference, a 1024 × 768 screen has ratios of 0.8 in width and 1.067 in
  // height. Expand takes the smaller, so the whole reference fits; Shrink takes the larger; the
  // match value runs from width at 0 to height at 1.
  struct Case {
    Screen screen;
    Mode mode;
    Match match;
    float matchWidthOrHeight;
    float factor;  // screen pixels per canvas unit
  } cases[] = {
      {{1280, 720}, Mode::ScaleWithScreenSize, Match::Expand, 0, 1},
      {{1920, 1080}, Mode::ScaleWithScreenSize, Match::Expand, 0, 1.5f},
      {{1024, 768}, Mode::ScaleWithScreenSize, Match::Expand, 0, 0.8f},   // width limits
      {{2400, 1080}, Mode::ScaleWithScreenSize, Match::Expand, 0, 1.5f},  // height limits
      {{1024, 768}, Mode::ScaleWithScreenSize, Match::Shrink, 0, 768.f / 720},
      {{1024, 768}, Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0, 0.8f},
      {{1024, 768}, Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 1, 768.f / 720},
      // Halfway between ×2 and ×0.5 logarithmically is ×1.
      {{2560, 360}, Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0.5f, 1},
      {{1024, 768}, Mode::ConstantPixelSize, Match::Expand, 0, 2},
  };
  for (const Case& c : cases) {
    ScalerScene s(c.screen);
    s.scaler->SetUiScaleMode(c.mode);
    // Set for every row but used only by ConstantPixelSize in the last one; the other rows show
    // that ScaleWithScreenSize ignores it.
    s.scaler->SetScaleFactor(2);
    s.scaler->SetReferenceResolution({1280, 720});
    s.scaler->SetScreenMatchMode(c.match);
    s.scaler->SetMatchWidthOrHeight(c.matchWidthOrHeight);
    s.engine.Step();
    const std::string what = std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height);
    EXPECT_NEAR(s.canvas->scaleFactor(), c.factor, 1e-4) << what;
    // The rectangle is in canvas units: 1024 × 768 pixels at 0.8 give 1280 × 960.
    const Rect r = s.rect()->rect();
    EXPECT_NEAR(r.width, c.screen.width / c.factor, 1e-2) << what;
    EXPECT_NEAR(r.height, c.screen.height / c.factor, 1e-2) << what;
    // Whatever the units, the canvas covers the screen's pixels exactly.
    const auto corners = s.rect()->GetWorldCorners();
    EXPECT_NEAR(corners[0].x, 0, 1e-2) << what;
    EXPECT_NEAR(corners[0].y, 0, 1e-2) << what;
    EXPECT_NEAR(corners[2].x, c.screen.width, 1e-2) << what;
    EXPECT_NEAR(corners[2].y, c.screen.height, 1e-2) << what;
  }
}

TEST(CanvasScaler, FollowsScreenChangesAndTheRayCastHitsScaledContent) {
  ScalerScene s({1280, 720});
  s.scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  s.scaler->SetReferenceResolution({1280, 720});
  s.scaler->SetScreenMatchMode(CanvasScaler::ScreenMatchMode::Expand);
  // A 100-unit button in the upper-right corner of the canvas.
  auto* button = s.engine.CreateGameObject<RectTransform>("corner");
  auto* rt = dynamic_cast<RectTransform*>(button->transform());
  rt->SetParent(s.go->transform(), false);
  rt->SetAnchorMin({1, 1});
  rt->SetAnchorMax({1, 1});
  rt->SetPivot({1, 1});
  rt->SetSizeDelta({100, 100});
  button->AddComponent<Image>();
  s.engine.Step();
  auto hits = [&](Vector2 at) {
    std::vector<RaycastResult> r;
    graphic_raycaster::RaycastAll(s.engine, at, r);
    return r.size();
  };
  // Anchored and pivoted at the corner, the button covers 1180 to 1280 by 620 to 720.
  EXPECT_EQ(hits({1230, 670}), 1u);

  s.engine.screen() = {1920, 1080};  // ×1.5: the button is 150 px and still in the corner
  s.engine.Step();
  EXPECT_NEAR(s.canvas->scaleFactor(), 1.5f, 1e-5);
  EXPECT_EQ(hits({1780, 940}), 1u);
  // The button now covers 1770 to 1920 by 930 to 1080, so this point is just outside its
  // lower-left corner.
  EXPECT_EQ(hits({1750, 900}), 0u);
  s.engine.screen() = {1280, 720};
  s.engine.Step();
  EXPECT_EQ(hits({1170, 610}), 0u);
  EXPECT_EQ(hits({1230, 670}), 1u);

  // A disabled scaler leaves the canvas at one pixel per unit.
  s.engine.screen() = {640, 360};
  // With the scaler on, this half-size screen would give a factor of 0.5 and a width of 1280
  // units.
  s.scaler->SetEnabled(false);
  s.canvas->FitScreen();
  EXPECT_EQ(s.canvas->scaleFactor(), 1);
  EXPECT_NEAR(s.rect()->rect().width, 640, 1e-3);
}

TEST(CanvasScaler, CameraCanvasesAreScaledToo) {
  ScalerScene s({1280, 720});
  auto* eye = s.engine.CreateGameObject("Camera")->AddComponent<Camera>();
  eye->SetOrthographic(true);
  eye->SetOrthographicSize(3.6f);  // 7.2 world units high: 1 unit per 100 pixels
  s.canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  s.canvas->SetWorldCamera(eye);
  s.scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize);
  s.scaler->SetScaleFactor(2);
  s.engine.Step();
  s.canvas->FitCamera();
  // At two pixels per unit, 1280 × 720 pixels are 640 × 360 units, and 7.2 world units over 360
  // give the scale of 0.02.
  EXPECT_NEAR(s.rect()->rect().width, 640, 1e-3);
  EXPECT_NEAR(s.rect()->rect().height, 360, 1e-3);
  EXPECT_NEAR(s.rect()->localScale().x, 0.02f, 1e-6);  // still 7.2 world units high
}

}  // namespace
}  // namespace kiln
