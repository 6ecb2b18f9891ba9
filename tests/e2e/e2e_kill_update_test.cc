// An update that is SIGKILLed at any moment and restarted must end with every file of the
// server's list intact, and must never fetch a file again from byte 0 once it was complete.
// The real binaries run against the content and central servers on loopback; the content
// server is throttled so that one update lasts long enough to be cut at many points. It runs
// with loose files and again with the virtual disk, where the install merges the downloads into
// the disk "res" and removes the loose copies, so a cut around the merge must leave them
// registered in one place or the other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files.h"

namespace fs = std::filesystem;
using hearth::e2e::RandomBytes;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBytesPerSecond = 1 << 20;
// Logged by the client when its update has handed over to the game.
constexpr std::string_view kHandedOver = "更新完成，销毁updatewindow";

// A child process with its standard output and error sent to files; killed when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (o < 0 || e < 0) ::_exit(127);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  // The exit status once the child has ended, without blocking.
  std::optional<int> Poll() {
    if (!status_ && pid_ > 0) {
      int s = 0;
      if (::waitpid(pid_, &s, WNOHANG) == pid_) status_ = s;
    }
    return status_;
  }
  int Wait() {
    if (!status_ && pid_ > 0) {
      int s = 0;
      if (::waitpid(pid_, &s, 0) == pid_) status_ = s;
    }
    return status_.value_or(-1);
  }
  // SIGKILL, unless it has already ended; answers whether the kill cut it.
  bool Kill() {
    if (Poll()) return false;
    ::kill(pid_, SIGKILL);
    Wait();
    return WIFSIGNALED(*status_);
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits for "listening on http://127.0.0.1:PORT" on a server's standard output.
int ReadPort(const fs::path& out) {
  const std::string prefix = "listening on http://127.0.0.1:";
  for (int i = 0; i < 200; ++i) {
    const std::string text = ReadFile(out);
    if (auto at = text.find(prefix);
        at != std::string::npos && text.find('\n', at) != std::string::npos)
      return std::atoi(text.c_str() + at + prefix.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return 0;
}

// The content server and the central server that points the client at it.
struct Servers {
  std::unique_ptr<Child> content, central;
  std::string centralUrl;
  fs::path contentLog;
};

Servers StartServers(const fs::path& dir, const fs::path& cdn, const std::string& name) {
  Servers s;
  s.contentLog = dir / (name + "-content.err");
  s.content = std::make_unique<Child>(
      std::vector<std::string>{HEARTH_SERVE_BIN, "--root", cdn.string(), "--port", "0", "--slow",
                               std::to_string(kBytesPerSecond)},
      dir / (name + "-content.out"), s.contentLog);
  const int contentPort = ReadPort(dir / (name + "-content.out"));
  if (contentPort == 0) return s;
  const fs::path reply = dir / (name + "-central-reply.json");
  WriteFile(reply, "{\"cdn_url\":\"http://127.0.0.1:" + std::to_string(contentPort) +
                       "/\",\"openBugly\":0}\n");
  s.central = std::make_unique<Child>(
      std::vector<std::string>{HEARTH_SERVE_BIN, "--central", reply.string(), "--port", "0"},
      dir / (name + "-central.out"), dir / (name + "-central.err"));
  if (const int port = ReadPort(dir / (name + "-central.out")))
    s.centralUrl = "http://127.0.0.1:" + std::to_string(port);
  return s;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct KillMode {
  const char* name;
  bool virtualDisk;
  // Cap of one client run. With the disk the game does not start yet after the update (its
  // bundles are not found inside the disk), so those runs end at the cap.
  int seconds;
  int byteMarks;    // cuts at i/byteMarks of the large files' bytes
  int randomMarks;  // cuts at random byte marks
  int startCuts;    // cuts at a random moment of a start
};
void PrintTo(const KillMode& m, std::ostream* os) {
  *os << m.name;
}

class KillUpdate : public ::testing::TestWithParam<KillMode> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hearth_kill_update_" + std::string(GetParam().name) + "_" +
                                        std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !std::getenv("HEARTH_KILL_KEEP")) fs::remove_all(dir_);
  }

  // Content v1 (the package) without the large files, v2 (the server) with them.
  void Prepare() {
    ASSERT_EQ(Shell(std::string(HEARTH_BIN) + " demo --prepare " + (dir_ / "demo").string() +
                    " > " + (dir_ / "prepare.log").string() + " 2>&1"),
              0);
    for (const char* part : {"src", "proto"})
      fs::copy(fs::path(HEARTH_DEMO_DIR) / part, dir_ / part, fs::copy_options::recursive);
    const std::vector<size_t> sizes = {256 << 10, 512 << 10, 1 << 20, 3 << 19, 2 << 20};
    std::string files;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = "big/part" + std::to_string(i) + ".bin";
      WriteFile(dir_ / name, RandomBytes(sizes[i], static_cast<unsigned>(i + 1)));
      files +=
          std::string(i ? ", " : "") + "{ \"name\": \"" + name + "\", \"updateType\": \"update\" }";
    }
    std::string description = ReadFile(fs::path(HEARTH_DEMO_DIR) / "content.json");
    if (GetParam().virtualDisk) {
      const auto at = description.find("\"bundles\"");
      ASSERT_NE(at, std::string::npos);
      description.insert(at, "\"virtualDisk\": true,\n  ");
    }
    for (int res : {1, 2}) {
      std::string d = description;
      for (size_t at; (at = d.find("\"@RES@\"")) != std::string::npos;)
        d.replace(at, 7, std::to_string(res));
      for (size_t at; (at = d.find("@RES@")) != std::string::npos;)
        d.replace(at, 5, std::to_string(res));
      // Deferred files arrive in the background while the game plays, not in the update this
      // test interrupts; here they are ordinary update files, so "verify" may expect them all.
      for (size_t at; (at = d.find("\"laterUpdate\"")) != std::string::npos;)
        d.replace(at, 13, "\"update\"");
      if (res == 2) {
        const auto at = d.find("\"bundles\"");
        ASSERT_NE(at, std::string::npos);
        d.insert(at, "\"files\": [ " + files + " ],\n  ");
      }
      const fs::path json = dir_ / ("content.v" + std::to_string(res) + ".json");
      WriteFile(json, d);
      const fs::path out = dir_ / ("v" + std::to_string(res));
      ASSERT_EQ(Shell(std::string(HEARTH_PACK_BIN) + " build " + json.string() + " --out " +
                      out.string() + " > " + (dir_ / "pack.log").string() + " 2>&1"),
                0)
          << ReadFile(dir_ / "pack.log");
    }
    package_ = dir_ / "v1/package";
    cdn_ = dir_ / "v2/cdn";
    ASSERT_TRUE(fs::exists(cdn_ / "Android/big/part4.bin"));
    ASSERT_EQ(fs::exists(cdn_ / "Android/res"), GetParam().virtualDisk);
  }

  std::vector<std::string> RunArgs(const Servers& s, const fs::path& data) const {
    std::vector<std::string> args = {
        HEARTH_BIN, "run", "--package", package_.string(), "--data", data.string(), "--platform",
        "Android", "--fps", "0", "--seconds", std::to_string(GetParam().seconds), "--dialogs", "ok",
        "--set", "centerServerUrl=" + s.centralUrl, "--set", "checkVersion=true",
        // The update is under test, not its pictures.
        "--no-render"};
    if (GetParam().virtualDisk) args.insert(args.end(), {"--set", "enableVFS=true"});
    return args;
  }

  // `hearth verify` on the data directory, with the package when it is given.
  int Verify(const fs::path& data, const fs::path& package, const fs::path& log) const {
    std::string command = std::string(HEARTH_BIN) + " verify --data " + data.string();
    if (!package.empty()) command += " --package " + package.string();
    return Shell(command + " > " + log.string() + " 2>&1");
  }

  // One run to its end; answers the exit status and how long it took until the update handed
  // over to the game (until the end, when it never did).
  std::pair<int, Clock::duration> RunToEnd(const Servers& s, const fs::path& data) {
    const auto start = Clock::now();
    std::remove((dir_ / "run.err").c_str());
    Child run(RunArgs(s, data), dir_ / "run.out", dir_ / "run.err");
    std::optional<Clock::duration> handedOver;
    while (!run.Poll()) {
      if (!handedOver && ReadFile(dir_ / "run.err").find(kHandedOver) != std::string::npos)
        handedOver = Clock::now() - start;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = run.Wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            handedOver.value_or(Clock::now() - start)};
  }

  fs::path dir_, package_, cdn_;
};

TEST_P(KillUpdate, SurvivesSigkillAnywhereAndNeverRefetchesACompleteFile) {
  Prepare();
  if (HasFatalFailure()) return;

  // One uninterrupted update, then a run with nothing left to fetch: what a start costs, up to
  // the hand-over to the game.
  Servers probe = StartServers(dir_, cdn_, "probe");
  ASSERT_FALSE(probe.centralUrl.empty());
  const fs::path probeData = dir_ / "probe-data";
  fs::create_directories(probeData);
  const auto [fullExit, full] = RunToEnd(probe, probeData);
  ASSERT_EQ(fullExit, 0) << ReadFile(dir_ / "run.err");
  ASSERT_EQ(ReadFile(probeData / "ver"), ReadFile(cdn_ / "Android/ver"));
  const auto [idleExit, idle] = RunToEnd(probe, probeData);
  ASSERT_EQ(idleExit, 0) << ReadFile(dir_ / "run.err");

  // Every round resumes what the last one left. The rounds are cut once the client has
  // stored i/N of the large files' bytes (i = 1..N, the last right as the download completes)
  // and at random byte marks, in rising order, so the kills spread over the whole download.
  // A few more rounds, and any that starts past its mark, are cut at a random moment of a
  // start: the boot, the version lists, the preparation, the install.
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("HEARTH_KILL_SEED")) seed = static_cast<unsigned>(std::atol(s));
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("HEARTH_KILL_SEED=" + std::to_string(seed));
  std::mt19937 gen(seed);
  auto randomTime = [&gen](Clock::duration upTo) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(upTo).count();
    return std::chrono::microseconds(std::uniform_int_distribution<long>(0, us)(gen));
  };
  auto bigBytes = [](const fs::path& dir) {
    std::uintmax_t sum = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) sum += it->file_size(ec);
    return sum;
  };
  const std::uintmax_t total = bigBytes(cdn_ / "Android/big");
  std::vector<std::uintmax_t> marks;  // 0: a random moment of the start
  const KillMode& mode = GetParam();
  for (int i = 1; i <= mode.byteMarks; ++i) marks.push_back(total * i / mode.byteMarks);
  for (int i = 0; i < mode.randomMarks; ++i)
    marks.push_back(std::uniform_int_distribution<std::uintmax_t>(1, total)(gen));
  std::sort(marks.begin(), marks.end());
  for (int i = 0; i < mode.startCuts; ++i)
    marks.insert(marks.begin() + std::uniform_int_distribution<long>(0, marks.size())(gen), 0);

  Servers servers = StartServers(dir_, cdn_, "kill");
  ASSERT_FALSE(servers.centralUrl.empty());
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  int cut = 0;
  std::string uncut;
  for (const std::uintmax_t mark : marks) {
    const bool byBytes = mark > 0 && bigBytes(data / "big") < mark;
    const auto deadline = Clock::now() + (byBytes ? full * 3 : randomTime(idle));
    Child run(RunArgs(servers, data), dir_ / "kill.out", dir_ / "kill.err");
    ASSERT_TRUE(run.started());
    while (Clock::now() < deadline && !run.Poll() && !(byBytes && bigBytes(data / "big") >= mark))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (run.Kill()) {
      ++cut;
    } else {
      // A round that ended by itself: how, so a failed count below says why.
      const int status = run.Wait();
      const std::string err = ReadFile(dir_ / "kill.err");
      uncut += "\n  mark " + std::to_string(mark) + ": exit " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               ", last lines: " + err.substr(err.size() > 300 ? err.size() - 300 : 0);
    }
  }
  std::printf("  %s: %d of %zu rounds killed\n", mode.name, cut, marks.size());
  EXPECT_GE(cut, static_cast<int>(marks.size()) / 2) << "most rounds should be cut:" << uncut;

  const auto [finalExit, unused] = RunToEnd(servers, data);
  (void)unused;
  EXPECT_EQ(finalExit, 0) << ReadFile(dir_ / "run.err");
  // Unchanged built-in files stay in the package (loose, or on the disk the first start
  // copied): verify what the client sees, the data directory over the package.
  EXPECT_EQ(Verify(data, package_, dir_ / "verify.log"), 0) << ReadFile(dir_ / "verify.log");
  // Without the package only files that the package holds may be missing.
  (void)Verify(data, {}, dir_ / "verify-data.log");
  std::istringstream bare(ReadFile(dir_ / "verify-data.log"));
  int missing = 0;
  for (std::string line; std::getline(bare, line);) {
    if (line.starts_with("hearth verify: ")) continue;
    ASSERT_TRUE(line.starts_with("missing ")) << line;
    EXPECT_TRUE(fs::is_regular_file(package_ / line.substr(8))) << line;
    ++missing;
  }
  if (!GetParam().virtualDisk) {
    EXPECT_GT(missing, 0) << "the built-in scripts stay in the package";
  }
  EXPECT_TRUE(ReadFile(data / "ver") == ReadFile(cdn_ / "Android/ver"))
      << "the client's list differs from the server's";

  // "METHOD TARGET STATUS BYTES": the client always asks for a range, so a request that got a
  // file's every byte (200, or 206 for "bytes=0-") started at byte 0. Twice for one file means
  // it was fetched again after it had been complete. The throttled server writes 64 KiB at a
  // time, so a smaller file can be sent whole to a client killed before it stored a byte: only
  // the larger files are held to this.
  constexpr std::uintmax_t kOneWrite = 64 << 10;
  std::ifstream log(servers.contentLog);
  std::map<std::string, int> whole;
  std::map<std::string, int> requests;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string method, target;
    int status = 0;
    uintmax_t bytes = 0;
    if (!(fields >> method >> target >> status >> bytes) || method != "GET") continue;
    target = target.substr(0, target.find('?'));
    const fs::path file = cdn_ / target.substr(1);
    const std::string name = file.filename().string();
    std::error_code ec;
    if (name == "ver" || name == "version" || !fs::is_regular_file(file, ec)) continue;
    ++requests[target];
    const std::uintmax_t size = fs::file_size(file, ec);
    if ((status == 200 || status == 206) && bytes == size && size > kOneWrite) ++whole[target];
  }
  EXPECT_GE(requests["/Android/big/part4.bin"], 2) << "the largest file was never resumed";
  for (const auto& [target, count] : whole)
    EXPECT_LE(count, 1) << target << " was downloaded whole " << count << " times";
}

INSTANTIATE_TEST_SUITE_P(Storage, KillUpdate,
                         ::testing::Values(KillMode{"LooseFiles", false, 60, 40, 6, 4},
                                           KillMode{"VirtualDisk", true, 20, 40, 6, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
