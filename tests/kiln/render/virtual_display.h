#pragma once
// A virtual X display (Xvfb) for the window tests, started on a free display number and
// stopped when dropped.

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/spawn.h"

namespace kiln::test {

namespace fs = std::filesystem;
inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

class VirtualDisplay {
 public:
  // Answers the display's name, empty when none came up.
  std::string Start(const fs::path& dir) {
    for (int n = 140; n < 190; ++n) {
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const int devNull = ::open("/dev/null", O_WRONLY);
      pid_ = hearth::e2e::Spawn(kXvfb, {":" + std::to_string(n), "-nolisten", "tcp"}, devNull,
                                dir / "xvfb.txt");
      ::close(devNull);
      for (int i = 0; i < 200 && pid_ > 0; ++i) {
        if (fs::exists(socket)) return ":" + std::to_string(n);
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Stop();
    }
    return {};
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~VirtualDisplay() { Stop(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace kiln::test
