#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "hearth/net/net_fixture.h"

namespace hearth {
namespace {

class GameServerMainTest : public testing::NetTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir =
        std::filesystem::temp_directory_path() / ("hearth_game_main_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    auto path = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed to a reader.
    std::ofstream(path) << text;
    return path;
  }

  std::filesystem::path dir;
  testing::RecordingScripts scripts;
};

int RunMain(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return serve::RunGameServerMain(static_cast<int>(argv.size()), argv.data());
}

TEST_F(GameServerMainTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"hearth-serve"},
      {"hearth-serve", "--game"},
      {"hearth-serve", "--game", "70000"},
      {"hearth-serve", "--game", "12x"},
      {"hearth-serve", "--game", "0", "--verbose"},
      {"hearth-serve", "--game=0", "--ipv6=yes"},
      {"hearth-serve", "--game", "0", "--idle-timeout", "0"},
      {"hearth-serve", "--game", "0", "--max-memory", "lots"},
      {"hearth-serve", "--game", "0", "--max-connection-memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunMain(c), 2) << c.back();
  EXPECT_EQ(RunMain({"hearth-serve", "--game", "0", "--script", Write("bad.json", "[")}), 1);
  EXPECT_EQ(RunMain({"hearth-serve", "--game", "0", "--settings", (dir / "missing.json").string()}),
            1);
}

TEST_F(GameServerMainTest, ServesWithScriptAndSettingsUntilTerminated) {
  // The child gets the same secrets as this process's runtime; with others it would refuse the
  // client's frames.
  std::string settings = Write("settings.json", SettingsToJson(testing::TestSettings()));
  std::string script =
      Write("script.json", R"({"replies": [{"id": 5, "send": [{"id": 6, "text": "scripted"}]}]})");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // _exit skips the exit handlers and buffered output the child inherited from the test process,
    // and keeps it from running on into the rest of the test.
    _exit(RunMain({"hearth-serve", "--game", "0", "--script", script, "--settings", settings}));
  }
  ::close(out[1]);
  UniqueFd reader(out[0]);
  std::string line;
  char c;
  // Reading one byte at a time stops right at the newline. Each byte may take up to ten seconds,
  // and a child that dies early ends the loop through end of stream.
  pollfd p{reader.get(), POLLIN, 0};
  while (::poll(&p, 1, 10000) == 1 && ::read(reader.get(), &c, 1) == 1 && c != '\n') line += c;

  std::smatch match;
  bool printed = std::regex_match(line, match, std::regex(R"(game server on 127\.0\.0\.1:(\d+))"));
  EXPECT_TRUE(printed) << line;
  if (printed) {
    // Server clock is the real one here.
    auto options = ClientOptions();
    options.clock = [] { return std::chrono::system_clock::now(); };
    NetManager net(scripts, options);
    net.SendConnect("127.0.0.1", std::stoi(match[1]));
    ASSERT_TRUE(PumpUntil(net, [&] { return !scripts.calls.empty(); }));
    net.SendMessage(5, std::nullopt);
    // The connect call is the first of the two, the scripted reply the second.
    ASSERT_TRUE(PumpUntil(net, [&] { return scripts.calls.size() == 2; }));
    EXPECT_EQ(scripts.calls[1].name, "Network.OnSocket");
    EXPECT_EQ(scripts.calls[1].msgID, 6);
    EXPECT_EQ(scripts.calls[1].data, "scripted");
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A process killed by the signal would fail here, so this shows that SIGTERM was handled and the
  // main function returned.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace hearth
