#pragma once
// Ends a hung process: when `seconds` of wall time pass before the watchdog is destroyed, it
// writes `message` to standard error and exits the process with `exitCode` at once, from its
// own thread — a frame that never returns cannot stop it. Destroying it (or a `seconds` of 0)
// disarms it. Create and destroy on one thread.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace hearth::cli {

class Watchdog {
 public:
  Watchdog(double seconds, std::string message, int exitCode);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace hearth::cli
