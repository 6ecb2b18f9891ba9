/*
 * Formats a transfer's state as text and limits how often it is printed. Update either prints the
 * text or parks it in pending_, where a newer state replaces it, and Finish prints what is still
 * parked.
 */
#include "hearth/progress_line.h"

#include <cmath>

#include "hearth/util/utility.h"

namespace hearth::cli {

namespace {
constexpr double kTerminalEvery = 0.1;  // seconds between rewrites
constexpr double kPlainEvery = 5;       // seconds between plain lines
}  // namespace

std::string ProgressLine::Text(std::int64_t position, std::int64_t size, float bytesPerSecond) {
  std::string text = Utility::GetDisplaySize(position) + " / " + Utility::GetDisplaySize(size) +
                     "  " + Utility::GetDisplaySpeed(bytesPerSecond) + "  ";
  // Leaves before the division below when the speed is 0 or less. A complete size wins over the
  // speed: 5 of 5 bytes at speed 0 reads "done".
  if (bytesPerSecond <= 0 || size <= position) return text + (size <= position ? "done" : "--");
  // Rounded up, so 1000 bytes left at 300 per second show 4 s.
  const auto left = static_cast<long long>(std::ceil((size - position) / bytesPerSecond));
  return text + std::to_string(left) + " s left";
}

void ProgressLine::Update(double now, std::int64_t position, std::int64_t size,
                          float bytesPerSecond) {
  const double every = terminal_ ? kTerminalEvery : kPlainEvery;
  const std::string text = Text(position, size, bytesPerSecond);
  // The first state and a complete one skip the wait.
  if (last_ && now - *last_ < every && position < size) {
    pending_ = text;
    return;
  }
  last_ = now;
  pending_.clear();
  if (terminal_) {
    // Clear to the end of the line: a shorter text must not leave the end of a longer one.
    std::fprintf(to_, "\r%s\033[K", text.c_str());
    open_ = true;
  } else {
    std::fprintf(to_, "%s\n", text.c_str());
  }
  std::fflush(to_);
}

void ProgressLine::Finish() {
  if (!pending_.empty()) {
    std::fprintf(to_, terminal_ ? "\r%s\033[K" : "%s\n", pending_.c_str());
    open_ = terminal_;
    pending_.clear();
  }
  if (open_) std::fputc('\n', to_);
  open_ = false;
  std::fflush(to_);
}

}  // namespace hearth::cli
