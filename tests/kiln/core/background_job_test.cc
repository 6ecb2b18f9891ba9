/*
 * Checks that a BackgroundJob runs its work on another thread, hands an exception back through
 * Finish and outlives its work when destroyed.
 */
#include "kiln/core/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace kiln {
namespace {

TEST(BackgroundJob, RunsOffTheCallingThreadAndReportsDone) {
  BackgroundJob job;
  EXPECT_FALSE(job.started());
  EXPECT_NO_THROW(job.Finish());  // never started: nothing to wait for

  BackgroundJob work;
  // Written by the worker and read only after Finish, so the two threads never touch it at once.
  std::thread::id ranOn;
  work.Start([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_TRUE(work.started());
  while (!work.done()) std::this_thread::yield();
  EXPECT_FALSE(work.keepWaiting());
  work.Finish();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_THROW(work.Start([] {}), std::logic_error) << "one piece of work per job";
}

TEST(BackgroundJob, FinishRethrowsTheWorksErrorOnce) {
  BackgroundJob job;
  job.Start([] { throw std::runtime_error("device full"); });
  try {
    job.Finish();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "device full");
  }
  // The first Finish already delivered the error, so a second one has nothing left to throw.
  EXPECT_NO_THROW(job.Finish());
}

TEST(BackgroundJob, DestroyingAJobWaitsForItsWork) {
  // Declared before the job because the work uses both by reference until it ends.
  std::atomic<bool> release{false}, ended{false};
  auto job = std::make_unique<BackgroundJob>();
  job->Start([&] {
    while (!release.load()) std::this_thread::yield();
    ended.store(true);
  });
  EXPECT_TRUE(job->keepWaiting());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.store(true);
  });
  // Blocks until the releaser lets the work go, about 20 ms later; a destructor that did not wait
  // would return with ended still false.
  job.reset();
  EXPECT_TRUE(ended.load());
  releaser.join();
}

}  // namespace
}  // namespace kiln
