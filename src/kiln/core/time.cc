/*
 * Turns clock readings into scaled and unscaled frame time, and hands out the fixed steps that
 * scaled time has made due.
 */
#include "kiln/core/time.h"

#include <algorithm>

namespace kiln {

double Time::realtimeSinceStartup() const {
  return clock_ ? clock_->Now() - startReal_ : unscaledTime_;
}

void Time::Start(Clock* clock) {
  clock_ = clock;
  startReal_ = lastReal_ = clock->Now();
}

void Time::BeginFrame(double now) {
  double real = std::max(0.0, now - lastReal_);
  lastReal_ = now;
  // A 0.5 s frame at time scale 2 and the default maximum is cut to 1/3 s, so time_ gains 2/3 s
  // while unscaledTime_ gains the full 0.5 s.
  double clamped = std::min(real, static_cast<double>(maximumDeltaTime_));
  double scaled = clamped * timeScale_;
  unscaledDeltaTime_ = static_cast<float>(real);
  deltaTime_ = static_cast<float>(scaled);
  unscaledTime_ += real;
  time_ += scaled;
  ++frameCount_;
}

bool Time::NextFixedStep() {
  // A little slack so that 0.1 s of frames gives exactly 5 steps of 0.02 s.
  constexpr double kSlack = 1e-7;
  double step = fixedDeltaTime_;
  if (fixedTime_ + step > time_ + kSlack) {
    inFixedStep_ = false;
    return false;
  }
  fixedTime_ += step;
  inFixedStep_ = true;
  return true;
}

}  // namespace kiln
