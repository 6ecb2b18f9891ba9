// The window's clipboard on a virtual display (Xvfb, started here on a free display number).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/spawn.h"
#include "kiln/render/window.h"
#include "scratch_dir.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
constexpr const char* kXvfb = "/usr/bin/Xvfb";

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

TEST(WindowClipboard, TextSetThroughTheWindowIsTheDesktopsUntilReplaced) {
  if (!fs::exists(kXvfb)) GTEST_SKIP() << "needs Xvfb (scripts/install-deps.sh installs it)";
  VirtualDisplay display;
  const std::string name = display.Start(scratch::FreshDirectory("kiln_window_clipboard_"));
  ASSERT_FALSE(name.empty());
  ::setenv("DISPLAY", name.c_str(), 1);
  std::string error;
  auto window = Window::Open("clipboard", 64, 64, error);
  ASSERT_TRUE(window) << error;
  EXPECT_EQ(window->ClipboardText(), "");  // a fresh display holds nothing
  ASSERT_TRUE(window->SetClipboardText("ui click level count: 1\n0 : 按钮"));
  EXPECT_EQ(window->ClipboardText(), "ui click level count: 1\n0 : 按钮");
  ASSERT_TRUE(window->SetClipboardText("second"));
  EXPECT_EQ(window->ClipboardText(), "second");
}

}  // namespace
}  // namespace kiln
