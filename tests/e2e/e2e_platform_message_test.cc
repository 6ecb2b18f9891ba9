// `hearth run --platform-message`: the demo's SDKInterface.OnMessage logs what the platform
// sent, at the moments the options name; a message that finds no receiver or is never sent is
// reported.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/files.h"
#include "e2e/spawn.h"
#include "hearth/net/unique_fd.h"
#include "scratch_dir.h"

namespace hearth::e2e {
namespace {

namespace fs = std::filesystem;

// A game server address that takes connections (the kernel's backlog) and never answers, so the
// demo keeps running while it waits.
class SilentListener {
 public:
  SilentListener() {
    fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_.get(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  int port() const { return port_; }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

// The lines of `text` that contain any of `marks`, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& marks) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    for (const std::string& m : marks)
      if (line.find(m) != std::string::npos) {
        out.push_back(line);
        break;
      }
    from = end + 1;
  }
  return out;
}

TEST(PlatformMessage, TheDemoLogsWhatThePlatformSentAtEachMoment) {
  const fs::path dir = scratch::FreshDirectory("hearth_e2e_platform_message_");
  ASSERT_EQ(SpawnToEnd(HEARTH_BIN, {"demo", "--prepare", dir.string()}, dir / "prepare.out",
                       dir / "prepare.err"),
            0)
      << ReadFile(dir / "prepare.err");
  // The demo's "nosdk" channel has no SDK manager to take messages; a real channel has one.
  const fs::path sdkConfig = dir / "package" / "sdkConfig.txt";
  std::string config = ReadFile(sdkConfig);
  const std::string noSdk = "channel=nosdk";
  ASSERT_NE(config.find(noSdk), std::string::npos) << config;
  const std::string withNoSdk = config;
  config.replace(config.find(noSdk), noSdk.size(), "channel=store");

  // What the scripts logged (stdout) and what the run logged and reported (stderr).
  struct Case {
    const char* name;
    std::string sdkConfig;
    std::vector<std::string> scripts, run;
  };
  const std::vector<std::string> never = {
      "hearth run: platform message not sent (frame 5000 not reached): never"};
  const std::string noReceiver = "[Warning] SendMessage OnMessage to GameManager has no receiver!";
  const Case cases[] = {
      {"a channel with an SDK",
       config,
       {"[demo] SDK message: {\"type\":\"login\",\"uid\":\"7: a\"}",
        "[demo] SDK message: at seventeen"},
       {"[Log] platform message at frame 1: early", noReceiver,
        "[Log] platform message at frame 16: {\"type\":\"login\",\"uid\":\"7: a\"}",
        "[Log] platform message at frame 17: at seventeen", never[0]}},
      {"the nosdk channel",
       withNoSdk,
       {},
       {"[Log] platform message at frame 1: early", noReceiver,
        "[Log] platform message at frame 16: {\"type\":\"login\",\"uid\":\"7: a\"}", noReceiver,
        "[Log] platform message at frame 17: at seventeen", noReceiver, never[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(sdkConfig, c.sdkConfig);
    fs::remove_all(dir / "data");
    SilentListener game;
    const int code = SpawnToEnd(
        HEARTH_BIN,
        {"run", "--package", (dir / "package").string(), "--data", (dir / "data").string(),
         "--no-render", "--frames", "300", "--set", "checkVersion=false", "--set",
         "otherParam=game=127.0.0.1:" + std::to_string(game.port()),
         // Once the scripts run (frame 16); at a frame (the demo, with no content server for
         // its on-demand bundle, ends at frame 18); at a time (0 s: the first frame); never.
         "--platform-message", R"({"type":"login","uid":"7: a"})", "--platform-message",
         "at seventeen", "--platform-message-frame", "17", "--platform-message", "early",
         "--platform-message-seconds", "0", "--platform-message", "never",
         "--platform-message-frame", "5000"},
        dir / "run.out", dir / "run.err");
    const std::string out = ReadFile(dir / "run.out"), err = ReadFile(dir / "run.err");
    EXPECT_EQ(code, 1) << err;  // the message never sent fails the run
    EXPECT_EQ(LinesWith(out, {"SDK message"}), c.scripts) << out;
    EXPECT_EQ(LinesWith(err, {"platform message", "no receiver"}), c.run) << err;
  }
}

}  // namespace
}  // namespace hearth::e2e
