// The client against hostile content servers: hearth-pack packs a small game for the package
// (v1) and for a good server (v2), and each hostile form below is the good tree with a changed
// list or version file, or served by hearth-serve with a fault. `hearth fetch` and `hearth run`
// meet each form on a data directory of their own; afterwards nothing beside the data
// directory changed (a checksum of the sibling tree), the data directory's size and the
// client's peak memory stayed under their bounds, and a following run against the good server
// ends with the good content, sound by `hearth verify`.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/version_list.h"
#include "scratch_dir.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ListeningProcess;
using hearth::e2e::RandomBytes;
using hearth::e2e::ReadFile;
using hearth::e2e::Spawn;
using hearth::e2e::SpawnToEnd;
using hearth::e2e::WriteFile;
using hearth::resfw::ParseVersionList;
using hearth::resfw::SerializeVersionList;
using hearth::resfw::VersionList;
using hearth::resfw::VFile;

// Bounds of one client run. Debug builds carry the sanitizers' shadow memory, so the memory
// bound is far above a release client's but far below what an unbounded body reaches.
constexpr std::uint64_t kMaxDataBytes = 16 << 20;
constexpr long kMaxRssKiB = 1200 << 10;
constexpr auto kRunGuard = std::chrono::seconds(90);

struct Outcome {
  int exit = -1;  // -1: killed by the guard or a signal
  long maxRssKiB = 0;
};

// Runs a binary to its end (killed after kRunGuard), with its peak memory.
Outcome RunMeasured(const std::vector<std::string>& args, const fs::path& out,
                    const fs::path& err) {
  Outcome o;
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Spawn(HEARTH_BIN, args, outFd, err);
  ::close(outFd);
  if (pid <= 0) return o;
  const auto deadline = std::chrono::steady_clock::now() + kRunGuard;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      o.maxRssKiB = usage.ru_maxrss;
      return o;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.maxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) o.exit = WEXITSTATUS(status);
  return o;
}

// Names, sizes and contents of every file under `dir`, as one text.
std::string TreeSum(const fs::path& dir) {
  std::vector<std::string> lines;
  if (fs::exists(dir))
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = fs::relative(e.path(), dir).string();
      lines.push_back(e.is_regular_file()
                          ? name + " " +
                                hearth::resfw::HashUtility::GetCRC32Hash(ReadFile(e.path()))
                          : name + "/");
    }
  std::sort(lines.begin(), lines.end());
  std::string sum;
  for (const auto& l : lines) sum += l + "\n";
  return sum;
}

std::uint64_t TreeBytes(const fs::path& dir) {
  std::uint64_t total = 0;
  if (fs::exists(dir))
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) total += e.file_size();
  return total;
}

struct Servers {
  std::unique_ptr<ListeningProcess> content, central;
};

// One hostile form: how the good tree is changed, the server's faults, and what each
// program must answer.
struct Form {
  std::string name;
  bool fromPackage = false;  // the package's own tree (v1) changed, not the good one
  std::function<void(const fs::path& android)> change = [](const fs::path&) {};
  std::vector<std::string> serve{};
  bool fetch = true, run = true;
  int fetchExit = 1;     // `hearth fetch` ends with this
  std::string runLog{};  // a text the hostile `hearth run`'s log holds
  int runExit = 0;       // `hearth run` ends with this: 1 when the failed update quits
};

class HostileServer : public ::testing::Test {
 protected:
  HostileServer() {
    root_ = scratch::FreshDirectory("hearth_e2e_hostile_");
    package_ = Pack("package", 1, "v1") / "package";
    good_ = Pack("good", 2, "good") / "cdn";
    WriteFile(root_ / "settings.json",
              R"({"web.stallTimeoutMs": 1000, "web.connectTimeoutMs": 2000,
                  "limits.listBytes": 4194304, "limits.versionBytes": 4096,
                  "limits.patchBytes": 1048576})");
  }
  ~HostileServer() override {
    if (!HasFailure()) fs::remove_all(root_);
  }

  fs::path Pack(const std::string& name, int res, const std::string& text) {
    const fs::path src = root_ / (name + "-src");
    WriteFile(src / "lua/Game.lua",
              "print('[hostile] game started, content ' .. '" + text +
                  "')\n"
                  "Game = { OnDestroy = function() end, ClickEffect = function() end }\n"
                  "kiln.Application.Quit()\n");
    WriteFile(src / "data/a.txt", "file a of " + text);
    fs::create_directories(src / "ui");
    for (const char* prefab : {"Updatewindow.prefab", "MessageBox.prefab"})
      fs::copy_file(fs::path(HEARTH_DEMO_DIR) / "src/ui" / prefab, src / "ui" / prefab,
                    fs::copy_options::overwrite_existing);
    WriteFile(src / "data/big.bin", RandomBytes(200 << 10, static_cast<unsigned>(res)));
    const fs::path description = root_ / (name + ".json");
    WriteFile(description, R"({"platform": "Android", "source": ")" + name + R"(-src",
      "version": {"res": )" + std::to_string(res) +
                               R"(, "dll": 1, "apkFlag": 0, "apk": 1},
      "files": [{"name": "data/a.txt"}, {"name": "data/big.bin", "updateType": "update"}],
      "bundles": [{"name": "lua/game", "assets": [
        {"path": "Assets/Lua/Game/Game.lua", "source": "lua/Game.lua", "type": "TextAsset"}]},
        {"name": "ui/update", "assets": [
        {"path": "Assets/UI/Prefab/Update/Updatewindow.prefab", "source": "ui/Updatewindow.prefab"},
        {"path": "Assets/UI/Prefab/Update/MessageBox.prefab", "source": "ui/MessageBox.prefab"}]}],
      "sdkConfig": {"channel": "nosdk", "package": "7"},
      "startScene": {"name": "Start", "objects": [{"name": "Boot", "components": [
        {"type": "GameInit", "EnvConfig": {"checkVersion": true, "version": "1.0.0",
                                           "isOpenBugly": false}}]}]}})");
    const fs::path out = root_ / name;
    EXPECT_EQ(SpawnToEnd(HEARTH_PACK_BIN, {"build", description.string(), "--out", out.string()},
                         root_ / "pack.out", root_ / "pack.err"),
              0)
        << ReadFile(root_ / "pack.err");
    return out;
  }

  Servers Serve(const fs::path& dir, const fs::path& cdn, const std::vector<std::string>& faults) {
    Servers s;
    std::vector<std::string> args = {"--root", cdn.string()};
    args.insert(args.end(), faults.begin(), faults.end());
    s.content = std::make_unique<ListeningProcess>(HEARTH_SERVE_BIN, args, dir / "content.log");
    EXPECT_FALSE(s.content->url().empty()) << ReadFile(dir / "content.log");
    const fs::path reply = dir / "reply.json";
    WriteFile(reply, R"({"cdn_url": ")" + s.content->url() + R"(/", "openBugly": 0})");
    s.central = std::make_unique<ListeningProcess>(
        HEARTH_SERVE_BIN, std::vector<std::string>{"--central", reply.string()},
        dir / "central.log");
    return s;
  }

  Outcome Run(const fs::path& dir, const std::string& name, const fs::path& data,
              const Servers& s) {
    return RunMeasured({"run",
                        "--package",
                        package_.string(),
                        "--data",
                        data.string(),
                        "--platform",
                        "Android",
                        "--fps",
                        "0",
                        "--seconds",
                        "60",
                        "--settings",
                        (root_ / "settings.json").string(),
                        "--dialogs",
                        "cancel,902=ok,916=ok",
                        "--log",
                        (dir / (name + ".log")).string(),
                        "--set",
                        "centerServerUrl=" + s.central->url(),
                        "--no-render"},
                       dir / (name + ".out"), dir / (name + ".err"));
  }

  Outcome Fetch(const fs::path& dir, const std::string& name, const fs::path& data,
                const Servers& s) {
    return RunMeasured({"fetch", s.content->url() + "/Android", "--data", data.string(),
                        "--settings", (root_ / "settings.json").string()},
                       dir / (name + ".out"), dir / (name + ".err"));
  }

  // A sibling of the data directory with files the attacks aim at.
  static void PlantVictims(const fs::path& victims) {
    WriteFile(victims / "X", std::string(50, 'x'));
    WriteFile(victims / "Y", std::string(50, 'y'));
    WriteFile(victims / "Z", std::string(500, 'z'));
  }

  void ExpectBounded(const Outcome& o, const fs::path& data, const std::string& what) {
    std::printf("  %-60s exit %d, peak %ld KiB, data %llu bytes\n",
                (data.parent_path().parent_path().filename().string() + " " +
                 data.parent_path().filename().string() + ": " + what)
                    .c_str(),
                o.exit, o.maxRssKiB, static_cast<unsigned long long>(TreeBytes(data)));
    EXPECT_NE(o.exit, -1) << what << ": killed after " << kRunGuard.count() << " s";
    EXPECT_LT(o.maxRssKiB, kMaxRssKiB) << what << ": peak memory";
    EXPECT_LT(TreeBytes(data), kMaxDataBytes) << what << ": data directory size";
  }

  void Check(const Form& f, std::size_t index) {
    SCOPED_TRACE(f.name);
    const fs::path dir = root_ / std::to_string(index);
    const fs::path hostile = dir / "cdn";
    fs::create_directories(dir);
    fs::copy(f.fromPackage ? package_.parent_path() / "cdn" : good_, hostile,
             fs::copy_options::recursive);
    f.change(hostile / "Android");

    for (const bool isFetch : {true, false}) {
      if (isFetch ? !f.fetch : !f.run) continue;
      const std::string program = isFetch ? "fetch" : "run";
      SCOPED_TRACE(program);
      const fs::path place = dir / program;
      const fs::path data = place / "data";
      PlantVictims(place / "victim");
      const std::string before = TreeSum(place / "victim");
      Outcome o;
      {
        Servers s = Serve(place, hostile, f.serve);
        o = isFetch ? Fetch(place, "hostile", data, s) : Run(place, "hostile", data, s);
      }
      ExpectBounded(o, data, "the hostile run");
      if (isFetch) {
        EXPECT_EQ(o.exit, f.fetchExit) << ReadFile(place / "hostile.err");
      } else {
        EXPECT_EQ(o.exit, f.runExit) << ReadFile(place / "hostile.err");
        EXPECT_NE(ReadFile(place / "hostile.log").find(f.runLog), std::string::npos) << f.runLog;
      }
      EXPECT_EQ(TreeSum(place / "victim"), before) << "the sibling tree changed";

      // The good server puts everything right.
      Servers s = Serve(place, good_, {});
      const Outcome after = isFetch ? Fetch(place, "good", data, s) : Run(place, "good", data, s);
      ExpectBounded(after, data, "the good run");
      EXPECT_EQ(after.exit, 0) << ReadFile(place / "good.err");
      if (isFetch) {
        EXPECT_EQ(SpawnToEnd(HEARTH_BIN, {"verify", "--data", data.string()}, place / "verify.out",
                             place / "verify.err"),
                  0)
            << ReadFile(place / "verify.out");
      } else {
        EXPECT_NE(ReadFile(place / "good.out").find("[hostile] game started, content good"),
                  std::string::npos)
            << ReadFile(place / "good.log");
        EXPECT_EQ(ReadFile(data / "data/a.txt"), "file a of good");
        EXPECT_TRUE(ReadFile(data / "data/big.bin") == ReadFile(good_ / "Android/data/big.bin"))
            << "data/big.bin is not the good server's";
      }
      EXPECT_EQ(TreeSum(place / "victim"), before) << "the sibling tree changed";
    }
  }

  fs::path root_, package_, good_;
};

// The good list with `extra` appended.
void AppendEntries(const fs::path& android, const std::vector<VFile>& extra) {
  const std::string bytes = ReadFile(android / "ver");
  VersionList list =
      ParseVersionList({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  list.entries.insert(list.entries.end(), extra.begin(), extra.end());
  WriteFile(android / "ver", SerializeVersionList(list));
}

// A listed file whose hash leads its partial file to "victim/NAME" beside the data directory;
// the entry "NAME.bin.tmp/pad" makes the directory the path passes through.
std::function<void(const fs::path&)> Escape(const std::string& file, std::int64_t len,
                                            const std::string& victim, std::size_t served) {
  return [=](const fs::path& android) {
    WriteFile(android / file, RandomBytes(served, 3));
    WriteFile(android / (file + ".tmp/pad"), "pad");
    AppendEntries(android,
                  {{file + ".tmp/pad", 3, hearth::resfw::HashUtility::GetCRC32Hash("pad"), 1},
                   {file, len, "/../../victim/" + victim, 1}});
  };
}

std::function<void(const fs::path&)> SetVersion(const std::string& text) {
  return [=](const fs::path& android) { WriteFile(android / "version", text); };
}

TEST_F(HostileServer, NothingEscapesAndEveryRunEndsBoundedAndRecoverable) {
  const std::vector<Form> forms = {
      // The four ways a hash could reach outside: a short body leaves a new file, a 200 to a
      // range request truncates one, a 206 appends to one, a short length deletes one.
      {.name = "hash escape: create",
       .change = Escape("e1.bin", 1000, "new", 1000),
       .serve = {"--fault", "cut:/Android/e1.bin:100"},
       .fetchExit = 0,
       .runLog = "malformed entry skipped"},
      {.name = "hash escape: overwrite by a 200 to a range",
       .change = Escape("e2.bin", 1000, "X", 1000),
       .serve = {"--fault", "whole:/Android/e2.bin"},
       .fetchExit = 0,
       .runLog = "malformed entry skipped"},
      {.name = "hash escape: append by a 206",
       .change = Escape("e3.bin", 1000, "Y", 1000),
       .fetchExit = 0,
       .runLog = "malformed entry skipped"},
      {.name = "hash escape: delete by a short length",
       .change = Escape("e4.bin", 10, "Z", 10),
       .fetchExit = 0,
       .runLog = "malformed entry skipped"},
      {.name = "a name too long to store",
       .change =
           [](const fs::path& android) {
             AppendEntries(android, {{std::string(5000, 'n'), 4, "0000000a", 1}});
           },
       .fetchExit = 0,
       .runLog = "file name too long (5000 bytes"},
      {.name = "an endless body for a listed file",
       .serve = {"--fault", "endless:/Android/data/big.bin"},
       .fetchExit = 0},
      {.name = "an endless list",
       .serve = {"--fault", "endless:/Android/ver"},
       .runLog = "Response body larger than 4194304 bytes",
       .runExit = 1},
      {.name = "a stalled list",
       .serve = {"--fault", "stall:/Android/ver"},
       .runLog = "Timeout was reached",
       .runExit = 1},
      {.name = "an endless version file",
       .serve = {"--fault", "endless:/Android/version"},
       .fetch = false,
       .runLog = "Response body larger than 4096 bytes",
       .runExit = 1},
      {.name = "an endless code patch",
       .change =
           [](const fs::path& android) {
             WriteFile(android / "version", "res=2\ndll=2\napkFlag=0\napk0=1\n");
             WriteFile(android / "Assembly-Ludo.patch.bytes", RandomBytes(3000, 5));
           },
       .serve = {"--fault", "endless:/Android/Assembly-Ludo.patch.bytes"},
       .fetch = false,
       .runLog = "the body is longer than 1048576 bytes",
       .runExit = 1},
      {.name = "an absurd version number",
       .fromPackage = true,
       .change = SetVersion("res=2147483647\ndll=1\napkFlag=0\napk0=1\n"),
       .fetch = false,
       .runLog = "version res=2147483647 is out of bounds",
       .runExit = 1},
      {.name = "a higher version with an empty list",
       .change =
           [](const fs::path& android) {
             WriteFile(android / "version", "res=99\ndll=1\napkFlag=0\napk0=1\n");
             WriteFile(android / "ver", SerializeVersionList({1, {}}));
           },
       .fetch = false},
  };
  // HEARTH_HOSTILE_ONLY=TEXT runs only the forms whose name holds TEXT.
  const char* only = std::getenv("HEARTH_HOSTILE_ONLY");
  for (std::size_t i = 0; i < forms.size(); ++i)
    if (!only || forms[i].name.find(only) != std::string::npos) Check(forms[i], i);
}

}  // namespace
