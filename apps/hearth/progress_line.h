#pragma once
// The progress of a download for a person: "1.2MB / 4.0MB  300KB/s  10 s left". On a terminal
// one line rewritten in place (at most ten times a second); otherwise a plain line every few
// seconds, so a log or CI output gets a readable trail instead of thousands of lines. The
// caller gives the times, so tests need no clock. Single-threaded.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace hearth::cli {

class ProgressLine {
 public:
  ProgressLine(std::FILE* to, bool terminal) : to_(to), terminal_(terminal) {}

  // Shows the state at `now` (seconds) if enough time passed since the last line.
  void Update(double now, std::int64_t position, std::int64_t size, float bytesPerSecond);
  // Ends the progress: the last state given, if it was not shown yet, then the end of the
  // terminal line. Idempotent.
  void Finish();

  // "POSITION / SIZE  SPEED  N s left" ("--" when the speed is 0).
  [[nodiscard]] static std::string Text(std::int64_t position, std::int64_t size,
                                        float bytesPerSecond);

 private:
  std::FILE* to_;
  bool terminal_;
  std::optional<double> last_;
  bool open_ = false;    // a terminal line waiting for its newline
  std::string pending_;  // the last state, when it was not shown
};

}  // namespace hearth::cli
