#pragma once
// The console's second page: time-stamped lines, at most 100, oldest dropped first.
// One list per runtime (`getInstance`). Main thread only.

#include <deque>
#include <string>

namespace hearth {

class LogManager {
 public:
  static constexpr std::size_t kMaxLines = 100;
  static LogManager& getInstance();

  // Appends `str` + " Time: " + the real time since start-up in seconds.
  void showLog(const std::string& str);

  std::deque<std::string> list;
};

}  // namespace hearth
