#pragma once
// One piece of blocking work (a flush to the device, a large read) run on its own worker
// thread, so that no frame waits for it; the main thread polls `done()` — a routine can
// co_await the job itself — and then `Finish()` hands back the work's exception, if any.
// Destroying a job waits for its work. The work must touch only what it owns or what the
// main thread leaves alone until the job is done. Start, poll and finish from one thread.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace kiln {

class BackgroundJob {
 public:
  BackgroundJob() = default;
  ~BackgroundJob() = default;  // the worker joins as it goes
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Runs `work` on a new worker; a job runs one piece of work in its life.
  void Start(std::function<void()> work);
  [[nodiscard]] bool started() const { return worker_.joinable() || finished_; }
  [[nodiscard]] bool done() const { return done_.load(std::memory_order_acquire); }
  // Keeps a routine waiting while the work runs.
  [[nodiscard]] bool keepWaiting() const { return worker_.joinable() && !done(); }
  // Waits for the work, then rethrows what it threw. Nothing to do for a job never started.
  void Finish();

 private:
  std::atomic<bool> done_{false};
  bool finished_ = false;
  std::exception_ptr error_;
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace kiln
