#pragma once
// A virtual X display (Xvfb) for the window tests, stopped when dropped. Xvfb picks the display
// number itself and says it when ready (-displayfd), so tests starting displays at the same
// time never share one.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/spawn.h"

namespace kiln::test {

namespace fs = std::filesystem;
inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

class VirtualDisplay {
 public:
  // Answers the display's name (":N"), empty when none came up within 10 s. `extra`: more
  // Xvfb arguments (a screen size). Its error output goes to `dir`/xvfb.txt.
  std::string Start(const fs::path& dir, const std::vector<std::string>& extra = {}) {
    Stop();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> args = {"-displayfd", "1", "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = hearth::e2e::Spawn(kXvfb, args, out[1], dir / "xvfb.txt");
    ::close(out[1]);
    // Kept open while the display runs: Xvfb's standard output stays a live pipe.
    readEnd_ = out[0];
    std::string number;
    char c;
    pollfd p{readEnd_, POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(readEnd_, &c, 1) == 1 && c != '\n')
      number += c;
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char d) { return std::isdigit(d); })) {
      Stop();
      return {};
    }
    return ":" + number;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (readEnd_ >= 0) ::close(readEnd_);
    readEnd_ = -1;
  }
  ~VirtualDisplay() { Stop(); }

 private:
  pid_t pid_ = -1;
  int readEnd_ = -1;
};

}  // namespace kiln::test
