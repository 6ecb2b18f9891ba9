// Typed text reaching kiln input from the window: real key presses on a virtual display
// (Xvfb, xdotool) arrive as the frame's text, with '\b' for Backspace and '\n' for Return.
// (Characters outside the virtual keyboard's map are left to the unit tests of text entry.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kiln/render/window.h"
#include "scratch_dir.h"
#include "virtual_display.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
constexpr const char* kXdotool = "/usr/bin/xdotool";

TEST(WindowText, TypedKeysArriveAsTheFramesText) {
  if (!fs::exists(test::kXvfb) || !fs::exists(kXdotool))
    GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs them)";
  const fs::path dir = scratch::FreshDirectory("kiln_window_text_");
  test::VirtualDisplay display;
  const std::string name = display.Start(dir);
  ASSERT_FALSE(name.empty());
  ::setenv("DISPLAY", name.c_str(), 1);
  std::string error;
  auto window = Window::Open("typing", 64, 64, error);
  ASSERT_TRUE(window) << error;
  InputFrame frame;
  window->Poll(frame);  // maps the window

  // Pumps the window's events while xdotool runs `args`, until `until` shows in the text.
  std::string typed;
  auto typeInto = [&](std::vector<std::string> args, const std::string& until) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    const pid_t typist = hearth::e2e::Spawn(kXdotool, args, devNull, dir / "xdotool.err");
    ::close(devNull);
    ASSERT_GT(typist, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (typed.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      window->Poll(frame);
      typed += frame.text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::waitpid(typist, nullptr, 0);
  };
  typeInto({"search", "--sync", "--name", "typing", "windowfocus", "--sync", "type", "--delay",
            "20", "ab1"},
           "ab1");
  typeInto({"key", "--delay", "20", "BackSpace", "Return"}, "\n");
  EXPECT_EQ(typed, "ab1\b\n");
}

}  // namespace
}  // namespace kiln
