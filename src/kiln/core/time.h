#pragma once
// Frame time as components see it. The frame loop calls BeginFrame with the clock's reading;
// everything else only reads. Deltas are floats (seconds), absolute times doubles.
//
// The scaled delta is the real delta clamped to `maximumDeltaTime`, times `timeScale`;
// `unscaledDeltaTime` is the real delta unclamped. Physics steps run while fixed time lags
// scaled time by at least `fixedDeltaTime`; inside a step `deltaTime()` answers
// `fixedDeltaTime` and `time()` the fixed time. Main thread only.

#include "kiln/core/clock.h"

namespace kiln {

class Time {
 public:
  float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  double time() const { return inFixedStep_ ? fixedTime_ : time_; }
  double unscaledTime() const { return unscaledTime_; }
  double fixedTime() const { return fixedTime_; }
  // Seconds since the engine started, read from the clock at each call.
  double realtimeSinceStartup() const;
  // Scaled seconds since the last scene load in single mode.
  double timeSinceLevelLoad() const { return time_ - levelLoadTime_; }
  int frameCount() const { return frameCount_; }
  bool inFixedTimeStep() const { return inFixedStep_; }

  float timeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  // Precondition: seconds > 0 (other values are ignored).
  void SetFixedDeltaTime(float seconds) {
    if (seconds > 0) fixedDeltaTime_ = seconds;
  }
  float maximumDeltaTime() const { return maximumDeltaTime_; }
  void SetMaximumDeltaTime(float seconds) {
    if (seconds > 0) maximumDeltaTime_ = seconds;
  }

 private:
  friend class Engine;
  friend class SceneManager;
  void Start(Clock* clock);
  void BeginFrame(double now);
  // Advances fixed time by one step when one is due; false when caught up.
  bool NextFixedStep();
  void EndFixedSteps() { inFixedStep_ = false; }
  void MarkLevelLoad() { levelLoadTime_ = time_; }

  Clock* clock_ = nullptr;
  double startReal_ = 0;
  double lastReal_ = 0;
  float deltaTime_ = 0;
  float unscaledDeltaTime_ = 0;
  double time_ = 0;
  double unscaledTime_ = 0;
  double fixedTime_ = 0;
  double levelLoadTime_ = 0;
  int frameCount_ = 0;
  bool inFixedStep_ = false;
  float timeScale_ = 1;
  float fixedDeltaTime_ = 0.02f;
  float maximumDeltaTime_ = 1.0f / 3.0f;
};

}  // namespace kiln
