#include "hearth/util/fps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/input.h"

namespace hearth {
namespace {

// One GUI pass around `draw`; answers the labels it drew.
template <class F>
std::vector<kiln::GuiLabel> Pass(F&& draw) {
  kiln::Gui gui;
  kiln::Input input;
  gui.BeginPass(input, {}, 1.0f / 60);
  draw(gui);
  gui.EndPass();
  return gui.labels();
}

// Steps every `dt` seconds from `t` until the current interval closes; answers its value.
float RunInterval(FrameRateMonitor& m, float& t, float dt) {
  do {
    t += dt;
    m.Step(t);
  } while (m.m_FrameCount != 0);
  return m.fps;
}

TEST(FPS, StaysZeroThroughTheFirstIntervalThenCountsFramesOverItsRealLength) {
  FPS f;
  f.Start(10);
  EXPECT_EQ(f.arrLen, 10);
  EXPECT_EQ(f.fpsArr, std::vector<float>(10, -1.0f));
  // The deadline is 11.0 and must be passed, not just reached, so the frame at 11.0 still belongs
  // to the interval.
  for (float t : {10.25f, 10.5f, 10.75f, 11.0f}) {
    f.Step(t);
    EXPECT_EQ(f.fps, 0) << t;
  }
  f.Step(11.25f);
  EXPECT_FLOAT_EQ(f.fps, 5 / 1.25f);
  EXPECT_EQ(f.m_FrameCount, 0);
  // The next deadline counts from the closing frame: 11.25 + 1.
  EXPECT_FLOAT_EQ(f.timePassed, 12.25f);
  EXPECT_EQ(f.ind, -1) << "no averaging unless asked";
}

TEST(FPS, AHitchOfThreeSecondsDividesByThree) {
  FPS f;
  f.Start(0);
  f.Step(0.5f);
  f.Step(3.0f);
  EXPECT_FLOAT_EQ(f.fps, 2 / 3.0f);
  EXPECT_FLOAT_EQ(f.timePassed, 4.0f);
}

TEST(FPS, AverageSwitchedOnLateCoversOnlyLaterIntervalsAndTheLastTen) {
  FPS f;
  f.Start(0);
  float t = 0;
  const float early = RunInterval(f, t, 0.0625f);
  RunInterval(f, t, 0.0625f);
  EXPECT_EQ(f.aveFPS, 0);

  f.isCalcAve = true;
  std::vector<float> later;
  for (int i = 0; i < 3; ++i) later.push_back(RunInterval(f, t, 0.25f));
  EXPECT_NE(early, later[0]);
  float sum = 0;
  for (float v : later) sum += v;
  // Only three slots are filled. The others still hold -1 and must stay out of both sum and
  // divisor.
  EXPECT_FLOAT_EQ(f.aveFPS, sum / 3);
  EXPECT_EQ(f.ind, 2);

  // Slots 3 to 9 are filled first, then 0 to 2, so every older value is overwritten and the index
  // ends at 2 again.
  for (int i = 0; i < 10; ++i) RunInterval(f, t, 0.125f);
  EXPECT_EQ(f.ind, 2) << "thirteen intervals wrap around ten slots";
  sum = 0;
  for (float v : f.fpsArr) sum += v;
  EXPECT_FLOAT_EQ(f.aveFPS, sum / 10);
  EXPECT_FLOAT_EQ(f.aveFPS, f.fps) << "only the steady last ten seconds remain";
}

TEST(FPS, DrawsTheLabelOnlyWhenShownButAlwaysMeasures) {
  FPS f;
  f.Start(0);
  float t = 0;
  RunInterval(f, t, 0.25f);
  EXPECT_TRUE(Pass([&](kiln::Gui& gui) { f.Draw(gui, 720); }).empty());
  EXPECT_FLOAT_EQ(f.fps, 4);

  f.isShowGUI = true;
  f.aveFPS = 59.96f;
  const auto labels = Pass([&](kiln::Gui& gui) { f.Draw(gui, 720); });
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "FPS:4.0 , 60.0");
  EXPECT_EQ(labels[0].rect, (kiln::Rect{0, 670, 200, 50}));
  EXPECT_EQ(labels[0].style.fontSize, 36);
  EXPECT_EQ(labels[0].style.textColor, (kiln::Color{1, 0, 0, 1}));
  EXPECT_TRUE(labels[0].style.bold);
}

TEST(HUDFPS, HalfSecondIntervalsAveragedAndAlwaysDrawn) {
  HUDFPS h;
  h.Start(0);
  EXPECT_EQ(h.arrLen, 20);
  float t = 0;
  const float first = RunInterval(h, t, 0.125f);
  EXPECT_FLOAT_EQ(first, 5 / 0.625f);
  EXPECT_FLOAT_EQ(h.m_FPS(), first);
  EXPECT_FLOAT_EQ(h.aveFPS, first);
  const auto labels = Pass([&](kiln::Gui& gui) { h.Draw(gui, 100); });
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "FPS:8.0 , 8.0");
}

TEST(FPS, IntervalsLongerThanTheAverageSpanStillHaveOneSlot) {
  FPS f;
  // Must be set before Start, which derives the slot count from it: 10 / 20 would give none, so
  // one is the minimum.
  f.f_UpdateInterval = 20;
  f.isCalcAve = true;
  f.Start(0);
  EXPECT_EQ(f.arrLen, 1);
  f.Step(25);
  EXPECT_FLOAT_EQ(f.aveFPS, 1 / 25.0f);
}

}  // namespace
}  // namespace hearth
