/*
 * Checks easing curves by value, and tweens by stepping a whole engine on a hand-driven clock. A
 * tween test makes objects, starts tweens on them, then calls Frame, which moves the clock before
 * it steps the engine, and reads the target, the handle or the callback log afterwards. Progress
 * hangs on the frame lengths given, not on real time.
 */
#include "kiln/tween/tweens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace kiln {
namespace {

TEST(EaseTest, CurvesStartAtZeroEndAtOneAndBendAsNamed) {
  for (int e = int(Ease::Linear); e <= int(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(Evaluate(Ease(e), 0), 0, 1e-5) << e;
    EXPECT_NEAR(Evaluate(Ease(e), 1), 1, 1e-5) << e;
    EXPECT_NEAR(Evaluate(Ease(e), 2), 1, 1e-5) << e;  // clamped
  }
  // Mid-curve values tell apart curves that share both ends. InOutQuad at .25 is 2 × .25² = .125.
  // An Out curve mirrors its In curve, so OutBounce is 1 - .234375 = .765625.
  struct Case {
    Ease ease;
    float t, value;
  } cases[] = {
      {Ease::Linear, .3f, .3f},         {Ease::InQuad, .5f, .25f},
      {Ease::OutQuad, .5f, .75f},       {Ease::InOutQuad, .25f, .125f},
      {Ease::InOutQuad, .75f, .875f},   {Ease::InCubic, .5f, .125f},
      {Ease::OutCubic, .5f, .875f},     {Ease::InOutCubic, .5f, .5f},
      {Ease::OutSine, .5f, .70711f},    {Ease::InExpo, .5f, .03125f},
      {Ease::InBack, .5f, -.08770f},    {Ease::OutBack, .5f, 1.08770f},
      {Ease::OutBounce, .5f, .765625f}, {Ease::InBounce, .5f, .234375f},
  };
  for (const Case& c : cases) EXPECT_NEAR(Evaluate(c.ease, c.t), c.value, 1e-4) << int(c.ease);
}

class TweensTest : public ::testing::Test {
 protected:
  void Frame(float dt) {
    clock.Advance(dt);
    engine.Step();
  }
  // Declared before the engine, which is given its address: members are destroyed in reverse
  // order, so the clock outlives the engine.
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
};

TEST_F(TweensTest, ScaleRunsAlongItsCurveAndCompletesOnce) {
  engine.Step();
  GameObject* go = engine.CreateGameObject("okBtn");
  int done = 0;
  Tween t = Tweens::Scale(*go->transform(), 2, 1).SetEase(Ease::Linear).OnComplete([&] { ++done; });
  EXPECT_TRUE(t.IsActive());
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    Frame(0.25f);
    seen.push_back(go->transform()->localScale().x);
  }
  // From 1 to 2 in one second, each frame adds 0.25. Quarters are exact in binary, so the floats
  // can be compared with ==. The fifth frame shows that the value holds and the callback does not
  // run again.
  EXPECT_EQ(seen, (std::vector<float>{1.25f, 1.5f, 1.75f, 2, 2}));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(engine), 0);
}

TEST_F(TweensTest, ADelayedTweenStartsFromWhereItsTargetIsThen) {
  engine.Step();
  GameObject* go = engine.CreateGameObject("item");
  Tweens::LocalMove(*go->transform(), {100, 0, 0}, 1).SetEase(Ease::Linear).SetDelay(0.5f);
  Frame(0.25f);
  EXPECT_EQ(go->transform()->localPosition().x, 0);
  go->transform()->SetLocalPosition({50, 0, 0});
  Frame(0.25f);  // the delay ends: progress 0 from 50
  Frame(0.25f);
  Frame(0.25f);
  // Two frames after the delay are half the way from 50 to 100. A start taken when the tween was
  // made, at 0, would give 50.
  EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 75);

  // Unscaled tweens run while the time stands still; scaled ones wait.
  engine.time().SetTimeScale(0);
  Tween scaled = Tweens::Scale(*go->transform(), 3, 1);
  auto* image = go->AddComponent<Image>();
  Tweens::Fade(*image, 0, 1).SetUpdate(true).SetEase(Ease::Linear);
  Frame(0.25f);
  Frame(0.25f);
  EXPECT_FLOAT_EQ(image->color().a, 0.5f);
  EXPECT_EQ(go->transform()->localScale().x, 1);
  EXPECT_TRUE(scaled.IsActive());
}

TEST_F(TweensTest, KillEndsEveryTweenOfItsTargetAndDestroyedTargetsEndSilently) {
  engine.Step();
  GameObject* a = engine.CreateGameObject<RectTransform>("a");
  GameObject* b = engine.CreateGameObject("b");
  auto* image = a->AddComponent<Image>();
  std::vector<std::string> done;
  auto note = [&](const char* what) { return [&done, what] { done.push_back(what); }; };
  Tweens::Scale(*a->transform(), 2, 1).OnComplete(note("a scale"));
  Tweens::Color(*image, Color(1, 0, 0, 1), 1).OnComplete(note("a colour"));
  Tweens::AnchorPos(*dynamic_cast<RectTransform*>(a->transform()), {10, 20}, 1)
      .OnComplete(note("a anchor"));
  Tweens::Scale(*b->transform(), 2, 1).OnComplete(note("b scale"));
  Frame(0.1f);

  // By the transform: its own tweens only. By the object: all of its components'.
  EXPECT_EQ(Tweens::Kill(*a->transform()), 2);
  // Only the colour tween is left by now. The true flag finishes it: the image takes its end
  // colour and the callback runs, while the two tweens killed without the flag report nothing.
  EXPECT_EQ(Tweens::Kill(*a, true), 1);
  EXPECT_EQ(done, std::vector<std::string>{"a colour"});
  EXPECT_EQ(image->color().g, 0);
  EXPECT_LT(a->transform()->localScale().x, 2);  // killed where it was
  EXPECT_GT(a->transform()->localScale().x, 1);

  // A callback that starts the next tween on the same target.
  EXPECT_EQ(Tweens::Kill(*b), 1);
  Tweens::Scale(*b->transform(), 3, 0.5f).OnComplete([&] {
    Tweens::Scale(*b->transform(), 1, 0.5f).OnComplete(note("b back"));
  });
  // Half a second up to 3, half a second back to 1, and one frame to spare.
  for (int i = 0; i < 5; ++i) Frame(0.25f);
  EXPECT_FLOAT_EQ(b->transform()->localScale().x, 1);
  EXPECT_EQ(done, (std::vector<std::string>{"a colour", "b back"}));

  Tween gone = Tweens::Scale(*b->transform(), 5, 1).OnComplete(note("never"));
  engine.DestroyImmediate(b);
  Frame(0.25f);
  EXPECT_FALSE(gone.IsActive());
  EXPECT_EQ(std::count(done.begin(), done.end(), "never"), 0);
  gone.Kill(true);  // harmless
}

}  // namespace
}  // namespace kiln
