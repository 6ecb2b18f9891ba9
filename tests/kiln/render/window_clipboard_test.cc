// The window's clipboard on a virtual display (Xvfb, started here on a free display number).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kiln/render/window.h"
#include "scratch_dir.h"
#include "virtual_display.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using test::kXvfb;
using test::VirtualDisplay;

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
