/*
 * Runs an Engine on a ManualClock, so a test decides how much time a frame sees. The clock is
 * moved first and the frame is run after it; components count steps or quit from inside that
 * frame. The tests then compare step counts, scaled and unscaled times, sleeps and the quit signal
 * with values worked out by hand.
 */
#include "kiln/core/time.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

struct Stepper : Component {
  int steps = 0;
  std::vector<float> deltas;
  void FixedUpdate() override {
    ++steps;
    // Read inside the step, where deltaTime is expected to be the fixed 0.02 s whatever the frame
    // took.
    deltas.push_back(engine().time().deltaTime());
  }
};

TEST(FixedSteps, CountForFrameDeltas) {
  struct Case {
    std::vector<double> frames;  // real seconds per frame
    float timeScale;
    int expectedSteps;
  };
  // Steps are the clamped, scaled time divided by 0.02 s, and the remainder carries over. 0.1 s
  // gives 5; four frames of 0.01 s give 2, though none is long enough alone; 1/3 s gives 16, with
  // 0.0133 s left; 0.2 s at half scale gives 5.
  const Case cases[] = {
      {{0.1}, 1, 5},         {{0.05, 0.05}, 1, 5}, {{0.01, 0.01, 0.01, 0.01}, 1, 2},
      {{0.019}, 1, 0},       {{1.0}, 1, 16},  // clamped to maximumDeltaTime (1/3 s)
      {{0.1, 0.1}, 0.5f, 5}, {{0.5}, 0, 0},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    EngineOptions o;
    o.clock = &clock;
    o.logToStderr = false;
    Engine engine(o);
    engine.time().SetTimeScale(c.timeScale);
    auto* s = engine.CreateGameObject("s")->AddComponent<Stepper>();
    engine.Step();  // Start runs; no time has passed
    for (double dt : c.frames) {
      clock.Advance(dt);
      engine.Step();
    }
    EXPECT_EQ(s->steps, c.expectedSteps)
        << "first frame " << c.frames[0] << " scale " << c.timeScale;
    for (float d : s->deltas) EXPECT_FLOAT_EQ(d, 0.02f);
  }
}

TEST_F(EngineTest, TimeValuesFollowScaleAndClamp) {
  engine_.time().SetTimeScale(0.5f);
  Frame(0.2);
  const Time& t = engine_.time();
  EXPECT_EQ(t.frameCount(), 1);
  EXPECT_FLOAT_EQ(t.deltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(t.unscaledDeltaTime(), 0.2f);
  EXPECT_DOUBLE_EQ(t.time(), 0.1);
  Frame(2.0);
  EXPECT_FLOAT_EQ(t.deltaTime(), 0.5f / 3.0f) << "clamped to maximumDeltaTime, then scaled";
  EXPECT_FLOAT_EQ(t.unscaledDeltaTime(), 2.0f);
  // 0.2 + 2.0: the clamp does not touch unscaled time.
  EXPECT_DOUBLE_EQ(t.unscaledTime(), 2.2);
  clock_.Advance(0.7);
  EXPECT_DOUBLE_EQ(t.realtimeSinceStartup(), 2.9) << "read from the clock, not the frame";
}

TEST(FrameCap, SleepsThroughTheClockAndRunStopsOnTime) {
  struct Case {
    int fps;
    double maxSeconds;
    int expectedFrames;
    int expectedSleeps;
  };
  // 60 s at 32 fps is 1920 frames with one sleep each. 1/32, 1/4 and 1/64 are exact in binary, so
  // the sums meet the limit without rounding drift.
  const Case cases[] = {
      {32, 60, 1920, 1920},
      {4, 1, 4, 4},
      {0, 1, 64, 0},  // uncapped: the clock moves 1/64 s per frame on its own
      {-1, 1, 64, 0},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    EngineOptions o;
    o.clock = &clock;
    o.logToStderr = false;
    Engine engine(o);
    engine.application().SetTargetFrameRate(c.fps);
    // With no cap nothing sleeps, so a clock that stood still would never reach maxSeconds and Run
    // would not return.
    if (c.fps <= 0) clock.SetAdvancePerFrame(1.0 / 64);
    int frames = engine.Run(0, c.maxSeconds);
    EXPECT_EQ(frames, c.expectedFrames) << "fps " << c.fps;
    EXPECT_EQ(clock.sleepCount(), c.expectedSleeps) << "fps " << c.fps;
    if (c.fps > 0) {
      EXPECT_NEAR(clock.sleptSeconds(), c.maxSeconds, 1e-6);
      EXPECT_NEAR(engine.time().unscaledDeltaTime(), 1.0 / c.fps, 1e-6);
    }
  }
}

TEST_F(EngineTest, CapDoesNotSleepWhenFrameIsAlreadyLate) {
  engine_.application().SetTargetFrameRate(10);
  Frame(0.5);
  // At 10 fps a frame lasts 0.1 s. This one has used 0.05 s, so the cap sleeps the other 0.05 s
  // and the delta becomes 0.1.
  Frame(0.05);
  EXPECT_EQ(clock_.sleepCount(), 1) << "only the second frame came early";
  EXPECT_NEAR(engine_.time().unscaledDeltaTime(), 0.1, 1e-6);
}

struct Quitter : Component {
  int at;
  explicit Quitter(int frame) : at(frame) {}
  void Update() override {
    if (engine().time().frameCount() == at) engine().application().Quit();
  }
};

TEST_F(EngineTest, QuitEndsRunAfterTheFrame) {
  engine_.CreateGameObject("q")->AddComponent<Quitter>(7);
  int quitting = 0;
  auto sub = engine_.application().quitting.Subscribe([&] { ++quitting; });
  EXPECT_EQ(engine_.Run(100), 7);
  EXPECT_EQ(quitting, 1);
  // The request to quit stays in force: a later Run returns without a frame.
  EXPECT_EQ(engine_.Run(100), 0);
}

}  // namespace
}  // namespace kiln::testing
