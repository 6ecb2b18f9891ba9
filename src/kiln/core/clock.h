#pragma once
// Where the engine's time comes from. The frame loop asks its clock for "now" once per frame
// and asks it to "sleep until" a moment when a frame-rate cap is set. `RealClock` reads the
// steady clock and really sleeps; `ManualClock` only moves when told to (or by a fixed amount
// per frame), so tests of long waits run in microseconds. Not thread-safe: main thread only.

#include <chrono>

namespace kiln {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale; only differences matter.
  virtual double Now() = 0;
  // Blocks (or pretends to) until Now() >= t.
  virtual void SleepUntil(double t) = 0;
  // Called by the frame loop at the start of every frame, before Now().
  virtual void OnFrameStart() {}
};

class RealClock final : public Clock {
 public:
  RealClock();
  double Now() override;
  void SleepUntil(double t) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double Now() override { return now_; }
  void SleepUntil(double t) override;
  void OnFrameStart() override { now_ += perFrame_; }

  void Advance(double seconds) { now_ += seconds; }
  void Set(double t) { now_ = t; }
  // Seconds added at the start of each frame (0: time stands still unless advanced by hand).
  void SetAdvancePerFrame(double seconds) { perFrame_ = seconds; }

  // What the frame cap asked for: how many sleeps, and their total length.
  int sleepCount() const { return sleeps_; }
  double sleptSeconds() const { return slept_; }

 private:
  double now_;
  double perFrame_ = 0;
  int sleeps_ = 0;
  double slept_ = 0;
};

}  // namespace kiln
