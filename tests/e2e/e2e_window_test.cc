// `hearth run --window` on a virtual display (Xvfb, started here on a free display number):
// the update's message box stays on screen until its OK button is clicked with a real pointer
// event (xdotool), and then the update goes on to its end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::ReadFile;
using hearth::e2e::Spawn;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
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
  // Xvfb on the first display number nobody holds; false when none came up.
  bool StartDisplay() {
    for (int n = 90; n < 140; ++n) {
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const int devNull = ::open("/dev/null", O_WRONLY);
      xvfb.pid =
          Spawn(kXvfb, {":" + std::to_string(n), "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
                devNull, dir / ("xvfb" + std::to_string(n) + ".txt"));
      ::close(devNull);
      if (WaitFor([&] { return fs::exists(socket) || !xvfb.running(); },
                  std::chrono::seconds(10)) &&
          xvfb.running()) {
        display = ":" + std::to_string(n);
        return true;
      }
      xvfb.Stop();  // another one took the number in between
    }
    return false;
  }

  fs::path dir = scratch::FreshDirectory("hearth_e2e_window_");
  Child xvfb;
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

}  // namespace
