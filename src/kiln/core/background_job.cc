/*
 * Runs one piece of work on a worker thread and carries its exception back to the caller of
 * Finish.
 */
#include "kiln/core/background_job.h"

#include <stdexcept>
#include <utility>

namespace kiln {

void BackgroundJob::Start(std::function<void()> work) {
  if (started()) throw std::logic_error("BackgroundJob: started twice");
  worker_ = std::jthread([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      error_ = std::current_exception();
    }
    // Pairs with the acquire in done(), so a thread that sees true also sees `error_`.
    done_.store(true, std::memory_order_release);
  });
}

void BackgroundJob::Finish() {
  if (worker_.joinable()) worker_.join();
  finished_ = true;
  if (auto error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

}  // namespace kiln
