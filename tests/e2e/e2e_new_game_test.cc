// `hearth new` as a new team meets it: the game it writes packs with hearth-pack, is served by
// hearth-serve with the central configuration the game names, and updates unattended with
// `hearth run`; after a script changes and the content is republished, the next start fetches
// only what changed. Neither run logs an error.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::ReadFile;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;

// A loopback port nobody listens on now (the game names its server's port before it starts).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The GETs of hearth-serve's access log ("METHOD TARGET STATUS BYTES"), counted per target.
std::map<std::string, int> Gets(const std::string& log) {
  std::map<std::string, int> gets;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("GET ")) ++gets[line.substr(4, line.find(' ', 4) - 4)];
  return gets;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

class NewGame : public ::testing::Test {
 protected:
  NewGame() : dir(scratch::FreshDirectory("hearth_e2e_new_")) {}
  ~NewGame() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  int Hearth(const std::vector<std::string>& args, const std::string& name) {
    return SpawnToEnd(HEARTH_BIN, args, dir / (name + ".out"), dir / (name + ".err"));
  }
  int Pack(const std::string& name) {
    return SpawnToEnd(HEARTH_PACK_BIN, {"build", "content.json", "--out", "out"},
                      dir / (name + ".out"), dir / (name + ".err"), game);
  }
  // One unattended start of the shipped client, as the getting-started page gives it.
  int Run(const std::string& name) {
    return SpawnToEnd(HEARTH_BIN,
                      {"run", "--package", "client", "--data", "data", "--dialogs", "ok",
                       "--timeout", "60", "--log", (dir / (name + ".log")).string()},
                      dir / (name + ".out"), dir / (name + ".err"), game);
  }

  fs::path dir;
  fs::path game = dir / "my-game";
};

TEST_F(NewGame, PacksServesUpdatesAndFetchesOnlyTheChangedFilesAfterARepublish) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_EQ(Hearth({"new", game.string(), "--port", std::to_string(port)}, "new"), 0)
      << ReadFile(dir / "new.err");
  EXPECT_NE(ReadFile(dir / "new.out").find("hearth-pack build content.json --out out"),
            std::string::npos);
  // A directory with files in it is not written over.
  EXPECT_EQ(Hearth({"new", game.string()}, "again"), 1);
  EXPECT_NE(ReadFile(dir / "again.err").find("exists and is not empty"), std::string::npos);

  ASSERT_EQ(Pack("pack1"), 0) << ReadFile(dir / "pack1.err");
  // What was shipped to players: the package of the first build.
  fs::copy(game / "out/package", game / "client", fs::copy_options::recursive);
  const fs::path serveLog = dir / "serve.log";
  ListeningProcess serve(HEARTH_SERVE_BIN,
                         {"--root", (game / "out/cdn").string(), "--central",
                          (game / "central.json").string(), "--port", std::to_string(port)},
                         serveLog);
  ASSERT_FALSE(serve.url().empty()) << ReadFile(serveLog);

  ASSERT_EQ(Run("first"), 0) << ReadFile(dir / "first.err");
  EXPECT_NE(ReadFile(dir / "first.out").find("[game] Hello from my-game (content 1)"),
            std::string::npos)
      << ReadFile(dir / "first.out");
  const auto firstGets = Gets(ReadFile(serveLog));

  // Change a script, raise the content version, republish.
  const fs::path greeting = game / "src/lua/Game/Greeting.lua";
  WriteFile(greeting, Replace(ReadFile(greeting), "content = \"1\"", "content = \"2\""));
  WriteFile(game / "content.json",
            Replace(ReadFile(game / "content.json"), "\"res\": 1", "\"res\": 2"));
  ASSERT_EQ(Pack("pack2"), 0) << ReadFile(dir / "pack2.err");
  ASSERT_EQ(Run("second"), 0) << ReadFile(dir / "second.err");
  EXPECT_NE(ReadFile(dir / "second.out").find("[game] Hello from my-game (content 2)"),
            std::string::npos)
      << ReadFile(dir / "second.out");

  auto gets = Gets(ReadFile(serveLog));
  for (const auto& [target, n] : firstGets) gets[target] -= n;
  std::vector<std::string> fetched;
  for (const auto& [target, n] : gets)
    if (n > 0 && target.ends_with(".kiln3d")) fetched.push_back(target);
  // The changed script bundle and the manifest that lists it; nothing else.
  EXPECT_EQ(fetched,
            (std::vector<std::string>{"/Android/lua/game.kiln3d", "/Android/manifest.kiln3d"}));
  for (const char* run : {"first", "second"})
    EXPECT_EQ(ReadFile(dir / (std::string(run) + ".err")).find("[Error]"), std::string::npos)
        << run << ": " << ReadFile(dir / (std::string(run) + ".err"));
}

TEST_F(NewGame, TheContentDescriptionIsPlainJsonAndTheLanguageFilesHaveEveryUpdateText) {
  ASSERT_EQ(Hearth({"new", game.string()}, "new"), 0);
  // Valid JSON: hearth-pack inspect reads every JSON file as such; here, no placeholder is left.
  const std::string content = ReadFile(game / "content.json");
  EXPECT_EQ(content.find('@'), std::string::npos) << content;
  for (const char* lang : {"src/lua/Config/lang.txt", "src/lua/Config/lang_en.txt"}) {
    const std::string text = ReadFile(game / lang);
    for (int key = 901; key <= 926; ++key)
      EXPECT_NE(text.find("\n" + std::to_string(key) + "="), std::string::npos) << lang << key;
  }
}

}  // namespace
