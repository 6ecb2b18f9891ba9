/*
 * Runs numbered items on a few threads that draw from one shared atomic counter, with the calling
 * thread working as worker 0. A failure is kept until the threads have joined and is then
 * rethrown.
 */
#include "hearth-pack/work_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace hearth::pack {

unsigned BuildThreads() {
  // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void ParallelFor(std::size_t count,
                 const std::function<void(std::size_t item, unsigned worker)>& work) {
  if (count == 0) return;
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(BuildThreads(), count));
  std::atomic<std::size_t> next{0};
  std::mutex failMutex;
  std::size_t failedItem = count;
  std::exception_ptr failure;
  auto run = [&](unsigned worker) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        work(i, worker);
      } catch (...) {
        std::lock_guard lock(failMutex);
        if (i < failedItem) {
          failedItem = i;
          failure = std::current_exception();
        }
      }
    }
  };
  {
    // jthread joins on destruction, so `failure` can be read after this block without the lock.
    std::vector<std::jthread> pool;
    for (unsigned w = 1; w < threads; ++w) pool.emplace_back(run, w);
    run(0);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace hearth::pack
