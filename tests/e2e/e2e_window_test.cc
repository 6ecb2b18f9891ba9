// `hearth run --window` on a virtual display (Xvfb, on a display number it picks itself):
// the update's message box stays on screen until its OK button is clicked with a real pointer
// event (xdotool), and then the update goes on to its end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "kiln/bundle/asset_decoders.h"
#include "kiln/bundle/assets.h"
#include "kiln/render/virtual_display.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::ReadFile;
using hearth::e2e::Spawn;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;

using kiln::test::kXvfb;
constexpr const char* kXdotool = "/usr/bin/xdotool";

// A child stopped with SIGTERM when dropped.
struct Child {
  pid_t pid = -1;
  ~Child() { Stop(); }
  void Stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  bool running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class WindowTest : public ::testing::Test {
 protected:
  // Xvfb on a display number it picks itself; false when none came up.
  bool StartDisplay() {
    display = xvfb.Start(dir, {"-screen", "0", "1280x720x24"});
    return !display.empty();
  }

  fs::path dir = scratch::FreshDirectory("hearth_e2e_window_");
  kiln::test::VirtualDisplay xvfb;
  std::string display;
};

TEST_F(WindowTest, ClickingTheMessageBoxOkButtonLetsTheUpdateGoOn) {
  if (!fs::exists(kXvfb) || !fs::exists(kXdotool))
    GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(StartDisplay());
  ::setenv("DISPLAY", display.c_str(), 1);

  ASSERT_EQ(SpawnToEnd(HEARTH_BIN, {"demo", "--prepare", dir.string()}, dir / "prepare.out",
                       dir / "prepare.err"),
            0)
      << ReadFile(dir / "prepare.err");
  ListeningProcess content(HEARTH_SERVE_BIN, {"--root", (dir / "cdn").string(), "--port", "0"},
                           dir / "content.err");
  ASSERT_FALSE(content.url().empty()) << ReadFile(dir / "content.err");
  std::string cdn = content.url();
  if (!cdn.ends_with('/')) cdn += '/';
  WriteFile(dir / "reply.json", "{\"cdn_url\":\"" + cdn + "\",\"openBugly\":0}");
  ListeningProcess central(HEARTH_SERVE_BIN,
                           {"--central", (dir / "reply.json").string(), "--port", "0"},
                           dir / "central.err");
  ASSERT_FALSE(central.url().empty()) << ReadFile(dir / "central.err");

  const fs::path log = dir / "run.log";
  const int outFd = ::open((dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child run;
  run.pid = Spawn(HEARTH_BIN,
                  {"run", "--window", "--package", (dir / "package").string(), "--data",
                   (dir / "data").string(), "--platform", "Android", "--dialogs", "wait",
                   "--seconds", "90", "--set", "centerServerUrl=" + central.url(), "--log",
                   log.string(), "--screenshot-on", "dialog=" + (dir / "box.png").string()},
                  outFd, dir / "run.err");
  ::close(outFd);
  ASSERT_GT(run.pid, 0);

  const std::string done = "更新完成，销毁updatewindow";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("dialog \"") != std::string::npos; },
                      std::chrono::seconds(60)))
      << ReadFile(log) << ReadFile(dir / "run.err");
  // Nobody answers, or a click beside the buttons: the box waits.
  EXPECT_EQ(SpawnToEnd(kXdotool, {"mousemove", "100", "600", "sleep", "0.3", "click", "1"},
                       dir / "xdotool.out", dir / "xdotool.err"),
            0)
      << ReadFile(dir / "xdotool.err");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(ReadFile(log).find(done), std::string::npos) << ReadFile(log);
  ASSERT_TRUE(run.running()) << ReadFile(dir / "run.err");
  // The window's frame was read back before it was shown: a 1280 × 720 picture with the box.
  const std::string png = ReadFile(dir / "box.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x05\x00\0\0\x02\xd0", 8));

  // The OK button's centre: the 640 × 360 box is centred on the 1280 × 720 window, the button
  // 200 × 64 at 140 right of the middle and 40 above the box's lower edge.
  EXPECT_EQ(SpawnToEnd(kXdotool, {"mousemove", "780", "468", "sleep", "0.3", "click", "1"},
                       dir / "xdotool.out", dir / "xdotool.err"),
            0)
      << ReadFile(dir / "xdotool.err");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find(done) != std::string::npos; },
                      std::chrono::seconds(60)))
      << ReadFile(log) << ReadFile(dir / "run.err");
  run.Stop();
}

// The debug console on the real window: the red button that errors bring up opens the error
// window when clicked, drawn over the game (its title bar where there was the game's picture).
TEST_F(WindowTest, ClickingTheConsoleButtonOpensTheErrorWindow) {
  if (!fs::exists(kXvfb) || !fs::exists(kXdotool))
    GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(StartDisplay());
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_EQ(SpawnToEnd(HEARTH_BIN, {"demo", "--prepare", dir.string()}, dir / "prepare.out",
                       dir / "prepare.err"),
            0)
      << ReadFile(dir / "prepare.err");
  const fs::path sdkConfig = dir / "package" / "sdkConfig.txt";
  WriteFile(sdkConfig, ReadFile(sdkConfig) + "isDebug=true\n");

  // No central server: the version check fails with errors and a message box waits.
  const fs::path log = dir / "run.log";
  const int outFd = ::open((dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child run;
  run.pid = Spawn(
      HEARTH_BIN,
      {"run", "--window", "--package", (dir / "package").string(), "--data",
       (dir / "data").string(), "--dialogs", "wait", "--seconds", "15", "--set",
       "centerServerUrl=http://127.0.0.1:1", "--log", log.string(), "--screenshot-on",
       "dialog=" + (dir / "before.png").string(), "--screenshot", (dir / "after.png").string()},
      outFd, dir / "run.err");
  ::close(outFd);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("dialog \"") != std::string::npos; },
                      std::chrono::seconds(14)))
      << ReadFile(log) << ReadFile(dir / "run.err");
  // "有  错" is 120 × 40 at (270, 1).
  EXPECT_EQ(SpawnToEnd(kXdotool, {"mousemove", "330", "21", "sleep", "0.3", "click", "1"},
                       dir / "xdotool.out", dir / "xdotool.err"),
            0)
      << ReadFile(dir / "xdotool.err");
  ASSERT_TRUE(run.running()) << "the run ended before the click";
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  run.pid = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir / "run.err");

  // A point of the window's title bar (the window is 1216 × 576 at (32, 72) on 1280 × 720),
  // over the dark panel behind the game's title.
  auto pixel = [&](const fs::path& png, int x, int y) {
    const std::string bytes = ReadFile(png);
    std::string error;
    auto image = kiln::DecodeImage(
        png.string(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, error);
    EXPECT_TRUE(image) << error;
    std::array<int, 3> rgb{};
    if (!image) return rgb;
    const std::size_t i = (std::size_t(y) * std::size_t(image->width()) + std::size_t(x)) * 4;
    for (int c = 0; c < 3; ++c) rgb[c] = image->rgba()[i + std::size_t(c)];
    return rgb;
  };
  auto titleBar = [](std::array<int, 3> rgb) {
    return rgb[2] > 100 && rgb[2] > rgb[0] + 50 && rgb[2] > rgb[1] + 30;
  };
  EXPECT_FALSE(titleBar(pixel(dir / "before.png", 200, 90)));
  EXPECT_TRUE(titleBar(pixel(dir / "after.png", 200, 90)));
}

}  // namespace
