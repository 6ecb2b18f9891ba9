/*
 * Implements a real clock that counts seconds from its own construction, and a manual one whose
 * sleeps just move its time forward.
 */
#include "kiln/core/clock.h"

#include <thread>

namespace kiln {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

double RealClock::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RealClock::SleepUntil(double t) {
  auto when = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(t));
  std::this_thread::sleep_until(when);
}

void ManualClock::SleepUntil(double t) {
  // Counted even when t has already passed; only the skipped time is added to slept_.
  ++sleeps_;
  if (t > now_) {
    slept_ += t - now_;
    now_ = t;
  }
}

}  // namespace kiln
