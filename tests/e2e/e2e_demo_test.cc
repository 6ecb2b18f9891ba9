// `hearth demo` end to end: the real binary packs the demo, serves it and plays it twice.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs the demo binary through a shell, collects everything it prints and searches that text for
// the expected milestones.
TEST(HearthDemo, PlaysTheDemoThroughAFirstStartAndAnUpdateWithTheLaterUpdate) {
  // The process id in the name keeps parallel test runs apart; the removal below clears leftovers
  // from a process that had the same id.
  const auto work =
      std::filesystem::temp_directory_path() / ("hearth_demo_e2e_" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  // popen captures standard output alone, so stderr is merged in to make log lines searchable too
  // and to show them when a check fails.
  const std::string command =
      std::string(HEARTH_BIN) + " demo --seconds 60 --work " + work.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  std::array<char, 4096> buffer;
  // Reads to the end of the stream before pclose, so the child cannot stall on a full pipe while
  // the test waits for it.
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, where an exit code is meaningful only after a normal exit. A run
  // killed by a signal stops the test here.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[demo] Game.Game started, content v2"), std::string::npos) << output;
  EXPECT_NE(output.find("[demo] reply 1001 from the game server"), std::string::npos) << output;
  EXPECT_NE(output.find("[demo] Game.Game started, content v3"), std::string::npos) << output;
  // Each text is looked up on its own, so their order is not checked, and a failure names the one
  // that is absent.
  for (const char* line :
       {"[demo] on-demand bundle later/extra.kiln3d loaded: Extra chapter",
        "[demo] later update complete: The story, part 2.",
        "[demo] later update complete: The story, part 3.",
        "first start  later update completed (story \"The story, part 2.\"), on-demand "
        "bundle loaded",
        "update       later update completed (story \"The story, part 3.\"), on-demand "
        "bundle loaded",
        // The update's window and dialogs come from their prefabs, the background from the
        // extra list's sprite bundle, and the texts from "Config.lang", not as bare keys.
        "first start  update window from its prefab, background sprite ui_dl_bg_01 160x90, "
        "message box from its prefab",
        "update       update window from its prefab, background sprite ui_dl_bg_01 160x90, "
        "message box from its prefab",
        "texts from Config.lang: dialog \"提示\": 发现新版本资源，本次需要下载 ",
        "[Log] 写入版本信息 res = 2", "[Log] 写入版本信息 res = 3"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  // The one check for absence: a dialog titled with the number 903 would mean the key was shown in
  // place of its text.
  EXPECT_EQ(output.find("dialog \"903\""), std::string::npos) << output;
  EXPECT_NE(output.find("demo passed"), std::string::npos) << output;
  std::filesystem::remove_all(work);
}

// Checks that the files exist, not what they hold, and starts no server.
TEST(HearthDemo, PrepareWritesATreeAnyServerCanServe) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("hearth_demo_prepare_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::string command =
      std::string(HEARTH_BIN) + " demo --prepare " + dir.string() + " > /dev/null 2>&1";
  // Fatal on failure, since without a finished run every path below would be reported as well.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The paths cover the package tree, the cdn/Android tree and the reply file beside them. The
  // background image is expected in both trees.
  for (const char* f :
       {"package/start.scene.json", "package/settings.json", "package/version",
        "package/lua/game.kiln3d", "package/ui/update.kiln3d",
        "package/extra/7/ui_dl_bg_01.jpg.kiln3d", "cdn/Android/extra/7/ui_dl_bg_01.jpg.kiln3d",
        "cdn/Android/ver", "cdn/Android/version", "central-reply.json"})
    EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
  std::filesystem::remove_all(dir);
}

}  // namespace
