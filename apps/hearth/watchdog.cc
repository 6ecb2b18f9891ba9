/*
 * Starts a thread that waits on a condition variable until the deadline, or until the destructor
 * sets disarmed_ under the mutex, wakes it and joins it.
 */
#include "hearth/watchdog.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace hearth::cli {

Watchdog::Watchdog(double seconds, std::string message, int exitCode) {
  if (seconds <= 0) return;
  thread_ = std::thread([this, seconds, message = std::move(message), exitCode] {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (wake_.wait_until(lock, deadline, [this] { return disarmed_; })) return;
    const std::string line = message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    // Skips destructors and atexit handlers, which could wait on the hung thread.
    std::_Exit(exitCode);
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace hearth::cli
