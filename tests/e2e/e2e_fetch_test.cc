// `hearth fetch` and `hearth verify` as processes against the real `hearth-serve` with faults:
// a cut connection resumes with a range, a stall is restarted, a counted corruption is
// fetched again, a lasting error ends the run with exit 1, and a run killed in the middle of
// a large file is finished by the next one without fetching the completed files again.
// The server's request log ("GET PATH STATUS BYTES") shows what was asked and sent. `verify`
// also finds what the data directory lacks in the package.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "hearth-pack/cli.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/log.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hearth::e2e::RandomBytes;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;

// A child process; stdout to a pipe (or a file), stderr to a file.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const fs::path& err, const fs::path& out = {}) {
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out.empty()) {
      if (::pipe(pipefd) != 0) return;
      posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, pipefd[0]);
      posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = argv;
    std::vector<char*> args;
    for (auto& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipefd[1] >= 0) ::close(pipefd[1]);
    stdout_ = pipefd[0];
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  std::optional<std::string> FirstLine() {
    std::string line;
    while (pid_ > 0 && stdout_ >= 0) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return std::nullopt;
      char c;
      if (::read(stdout_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }
  // The exit status, or -signal.
  int Wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return status_;
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int status_ = -1;
};

class FetchE2E : public ::testing::Test {
 protected:
  FetchE2E() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("hearth-fetch-e2e-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~FetchE2E() override {
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Small files under "a/" and, when asked, one large file "z/big.kiln3d", packed into the
  // content server tree.
  void Content(int smallFiles, std::size_t bigSize) {
    for (int i = 0; i < smallFiles; ++i) {
      std::string file = "s";
      file.append(std::to_string(i)).append(".kiln3d");
      WriteFile(dir / "src/a" / file, RandomBytes(4096 + 997 * i, i + 1));
    }
    if (bigSize) WriteFile(dir / "src/z/big.kiln3d", RandomBytes(bigSize, 99));
    std::string files = R"({"dir": "a"})";
    if (bigSize) files += R"(, {"dir": "z"})";
    WriteFile(dir / "content.json",
              R"({"platform": "Android", "source": "src", "files": [)" + files + "]}");
    Pack();
  }

  // Builds dir/content.json into dir/out.
  void Pack() {
    kiln::Log log;
    log.SetStderr(false);
    hearth::Runtime rt(log);
    std::ostringstream out, err;
    ASSERT_EQ(
        hearth::pack::Main(
            {"build", (dir / "content.json").string(), "--out", (dir / "out").string()}, out, err),
        0)
        << err.str();
  }

  void Serve(std::vector<std::string> extra) {
    std::vector<std::string> argv = {HEARTH_SERVE_BIN, "--root", (dir / "out/cdn").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server = std::make_unique<Process>(argv, dir / "serve.log");
    auto line = server->FirstLine();
    ASSERT_TRUE(line && line->starts_with("listening on ")) << (line ? *line : "no line");
    url = line->substr(std::string("listening on ").size()) + "/Android";
  }

  std::unique_ptr<Process> StartFetch(const std::string& tag,
                                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {HEARTH_BIN, "fetch", url, "--data", (dir / "data").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, dir / ("fetch-" + tag + ".err"),
                                     dir / ("fetch-" + tag + ".out"));
  }
  int Fetch(const std::string& tag, const std::vector<std::string>& extra = {}) {
    return StartFetch(tag, extra)->Wait();
  }
  int Verify(const fs::path& package = {}) {
    std::vector<std::string> argv = {HEARTH_BIN, "verify", "--data", (dir / "data").string()};
    if (!package.empty()) argv.insert(argv.end(), {"--package", package.string()});
    Process p(argv, dir / "verify.err", dir / "verify.out");
    return p.Wait();
  }

  // The server's log lines for one path, as "STATUS BYTES", in order. The server logs a
  // request once its answer is sent, which may be just after the client has it all, so this
  // waits (a hang guard, not a timing check) until `atLeast` lines are there.
  std::vector<std::string> Served(const std::string& path, std::size_t atLeast = 0) {
    for (int i = 0; i < 500; ++i) {
      auto lines = ServedNow(path);
      if (lines.size() >= atLeast) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ServedNow(path);
  }
  std::vector<std::string> ServedNow(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir / "serve.log"));
    const std::string prefix = "GET /Android/" + path + " ";
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
  }
  std::string Source(const std::string& name) { return ReadFile(dir / "src" / name); }
  std::string Data(const std::string& name) { return ReadFile(dir / "data" / name); }

  fs::path dir;
  std::string url;
  std::unique_ptr<Process> server;
};

// A data directory that holds only "ver": every file is in the package, loose or in its
// encrypted packs (named and keyed by the package's own build settings).
TEST_F(FetchE2E, VerifyLooksUpWhatTheDataDirectoryLacksInThePackage) {
  for (int i = 0; i < 3; ++i)
    WriteFile(dir / "src/a" / ("s" + std::to_string(i) + ".kiln3d"), RandomBytes(3000 + i, i + 1));
  WriteFile(dir / "src/b/loose.txt", RandomBytes(500, 7));
  WriteFile(dir / "content.json",
            R"({"platform": "Android", "source": "src", "packedResources": true,
                "files": [{"dir": "a"}, {"dir": "b"}],
                "settings": {"hash.key": "0123456789abcdef", "hash.salt": "pepper42"}})");
  Pack();
  if (HasFatalFailure()) return;
  const fs::path package = dir / "out/package";
  WriteFile(dir / "data/ver", ReadFile(package / "ver"));

  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(ReadFile(dir / "verify.out"),
            "missing a/s0.kiln3d\nmissing a/s1.kiln3d\nmissing a/s2.kiln3d\nmissing b/loose.txt\n");
  EXPECT_EQ(Verify(package), 0) << ReadFile(dir / "verify.out");
  EXPECT_NE(ReadFile(dir / "verify.err").find("4 found in the package"), std::string::npos)
      << ReadFile(dir / "verify.err");

  // A damaged loose file of the package, and a file of the data directory that shadows it.
  WriteFile(package / "b/loose.txt", "short");
  EXPECT_EQ(Verify(package), 1);
  EXPECT_EQ(ReadFile(dir / "verify.out"), "damaged b/loose.txt: length 5, expected 500\n");
  WriteFile(dir / "data/b/loose.txt", Source("b/loose.txt"));
  EXPECT_EQ(Verify(package), 0) << ReadFile(dir / "verify.out");
}

// Deferred files come after start-up, or when the game needs them on a virtual-disk install:
// missing is sound for them, damaged is not.
TEST_F(FetchE2E, VerifyCountsMissingDeferredFilesAsSound) {
  WriteFile(dir / "src/a/now.kiln3d", RandomBytes(300, 1));
  WriteFile(dir / "src/later/story.kiln3d", RandomBytes(400, 2));
  WriteFile(dir / "content.json",
            R"({"platform": "Android", "source": "src",
                "files": [{"dir": "a"}, {"dir": "later", "updateType": "laterUpdate"}]})");
  Pack();
  if (HasFatalFailure()) return;
  WriteFile(dir / "data/ver", ReadFile(dir / "out/cdn/Android/ver"));
  WriteFile(dir / "data/a/now.kiln3d", Source("a/now.kiln3d"));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
  EXPECT_EQ(ReadFile(dir / "verify.out"), "deferred later/story.kiln3d\n");
  WriteFile(dir / "data/later/story.kiln3d", "torn");
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(ReadFile(dir / "verify.out"), "damaged later/story.kiln3d: length 4, expected 400\n");
}

TEST_F(FetchE2E, CutConnectionResumesWithARange) {
  Content(3, 300000);
  Serve({"--fault", "cut:/Android/z/big.kiln3d:100000:1"});
  ASSERT_EQ(Fetch("1"), 0) << ReadFile(dir / "fetch-1.err");
  EXPECT_EQ(Served("z/big.kiln3d", 2), (std::vector<std::string>{"206 100000", "206 200000"}));
  EXPECT_EQ(Data("z/big.kiln3d"), Source("z/big.kiln3d"));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
  EXPECT_TRUE(fs::exists(dir / "data/ver"));
}

// What verify calls damaged, a second fetch repairs, though the downloaded list still names
// the file and its length is right.
TEST_F(FetchE2E, FetchRepairsWhatVerifyReports) {
  Content(2, 0);
  Serve({});
  ASSERT_EQ(Fetch("1"), 0) << ReadFile(dir / "fetch-1.err");
  std::string torn = Data("a/s1.kiln3d");
  torn[10] = static_cast<char>(~torn[10]);
  WriteFile(dir / "data/a/s1.kiln3d", torn);
  fs::remove(dir / "data/a/s0.kiln3d");
  EXPECT_EQ(Verify(), 1);
  ASSERT_EQ(Fetch("2"), 0) << ReadFile(dir / "fetch-2.err");
  EXPECT_NE(ReadFile(dir / "fetch-2.err").find("2 files listed, 0 complete, 2 to download"),
            std::string::npos)
      << ReadFile(dir / "fetch-2.err");
  EXPECT_EQ(Data("a/s1.kiln3d"), Source("a/s1.kiln3d"));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
}

TEST_F(FetchE2E, StalledTransferIsRestartedAndFinishes) {
  Content(2, 200000);
  Serve({"--fault", "stall:/Android/z/big.kiln3d:1"});
  ASSERT_EQ(Fetch("1"), 0) << ReadFile(dir / "fetch-1.err");
  EXPECT_EQ(Served("z/big.kiln3d", 2), (std::vector<std::string>{"206 0", "206 200000"}));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
}

TEST_F(FetchE2E, CountedCorruptionIsFetchedAgain) {
  Content(2, 50000);
  Serve({"--fault", "corrupt:/Android/z/big.kiln3d:1"});
  ASSERT_EQ(Fetch("1"), 0) << ReadFile(dir / "fetch-1.err");
  EXPECT_EQ(Served("z/big.kiln3d", 2), (std::vector<std::string>{"206 50000", "206 50000"}));
  EXPECT_EQ(Data("z/big.kiln3d"), Source("z/big.kiln3d"));
  EXPECT_EQ(Verify(), 0);
}

TEST_F(FetchE2E, LastingErrorEndsWithTheErrorAfterFiveAttempts) {
  Content(2, 50000);
  Serve({"--fault", "status:/Android/z/big.kiln3d:404"});
  EXPECT_EQ(Fetch("1"), 1);
  const std::string err = ReadFile(dir / "fetch-1.err");
  EXPECT_NE(err.find("download retryTime z/big.kiln3d , error: HTTP/1.1 404 Not Found "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("hearth fetch: download failed: HTTP/1.1 404 Not Found"), std::string::npos)
      << err;
  EXPECT_EQ(Served("z/big.kiln3d", 5).size(), 5u);
  EXPECT_FALSE(fs::exists(dir / "data/ver")) << "an incomplete fetch leaves the old list";
  EXPECT_EQ(Verify(), 1) << "no list to check against yet";
  fs::copy_file(dir / "data/ver.tmp", dir / "data/ver");
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(ReadFile(dir / "verify.out"), "missing z/big.kiln3d\n");
}

// The fetch itself logs errors only, which every level shows; a level that is not one is a
// usage error.
TEST_F(FetchE2E, LogLevelIsTakenAndKeepsErrorsOnStandardError) {
  Content(2, 50000);
  Serve({"--fault", "status:/Android/z/big.kiln3d:404"});
  EXPECT_EQ(Fetch("error", {"--log-level", "error"}), 1);
  EXPECT_NE(ReadFile(dir / "fetch-error.err").find("[Error] download retryTime z/big.kiln3d"),
            std::string::npos);
  EXPECT_EQ(Fetch("bad", {"--log-level", "loud"}), 2);
  EXPECT_NE(ReadFile(dir / "fetch-bad.err").find("--log-level takes error, warning or info"),
            std::string::npos);
}

TEST_F(FetchE2E, KilledRunIsFinishedWithoutFetchingCompletedFilesAgain) {
  constexpr std::size_t kBig = 6 << 20;
  Content(12, kBig);
  Serve({"--slow", "1500000"});
  auto first = StartFetch("1");
  // Wait until the large file is well under way, then kill the client outright.
  std::uint64_t partial = 0;
  for (int i = 0; i < 3000 && partial < (1 << 20); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir / "data/z", ec))
      if (e.path().filename().string().starts_with("big.kiln3d.tmp")) partial = e.file_size(ec);
  }
  ASSERT_GE(partial, 1u << 20);
  first->Signal(SIGKILL);
  ASSERT_EQ(first->Wait(), -SIGKILL);
  ASSERT_FALSE(fs::exists(dir / "data/z/big.kiln3d"));

  ASSERT_EQ(Fetch("2"), 0) << ReadFile(dir / "fetch-2.err");
  for (int i = 0; i < 12; ++i) {
    const std::string name = "a/s" + std::to_string(i) + ".kiln3d";
    EXPECT_EQ(Served(name).size(), 1u) << name << " was fetched again";
    EXPECT_EQ(Data(name), Source(name));
  }
  const auto big = Served("z/big.kiln3d", 2);
  ASSERT_EQ(big.size(), 2u) << ReadFile(dir / "serve.log");
  // The second request asked for the rest only: fewer bytes than the file, no more than
  // what the killed run had not written yet.
  const std::uint64_t second = std::stoull(big[1].substr(4));
  EXPECT_TRUE(big[1].starts_with("206 "));
  EXPECT_LE(second, kBig - partial);
  EXPECT_GT(second, 0u);
  EXPECT_EQ(Data("z/big.kiln3d"), Source("z/big.kiln3d"));
  EXPECT_NE(ReadFile(dir / "fetch-2.err").find("12 complete, 1 to download"), std::string::npos)
      << ReadFile(dir / "fetch-2.err");
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
}

TEST_F(FetchE2E, VerifyCountsFilesInsideTheVirtualDiskAndNamesDamage) {
  WriteFile(dir / "src/a/one.kiln3d", RandomBytes(5000, 1));
  WriteFile(dir / "src/a/two.kiln3d", RandomBytes(7000, 2));
  WriteFile(dir / "content.json", R"({"platform": "Android", "source": "src",
      "files": [{"dir": "a"}], "virtualDisk": true})");
  {
    kiln::Log log;
    log.SetStderr(false);
    hearth::Runtime rt(log);
    std::ostringstream out, err;
    ASSERT_EQ(
        hearth::pack::Main(
            {"build", (dir / "content.json").string(), "--out", (dir / "out").string()}, out, err),
        0)
        << err.str();
  }
  fs::create_directories(dir / "data");
  fs::copy_file(dir / "out/package/ver", dir / "data/ver");
  fs::copy_file(dir / "out/package/res", dir / "data/res");
  ASSERT_FALSE(fs::exists(dir / "data/a/one.kiln3d"));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");

  // The last byte of the disk belongs to the last entry.
  std::string res = ReadFile(dir / "data/res");
  res.back() = static_cast<char>(~res.back());
  WriteFile(dir / "data/res", res);
  EXPECT_EQ(Verify(), 1);
  const std::string out = ReadFile(dir / "verify.out");
  EXPECT_TRUE(out.starts_with("damaged a/two.kiln3d: CRC-32 ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

  // A sound loose copy is enough; a damaged one shadows the disk.
  WriteFile(dir / "data/a/two.kiln3d", Source("a/two.kiln3d"));
  EXPECT_EQ(Verify(), 0) << ReadFile(dir / "verify.out");
  WriteFile(dir / "data/a/one.kiln3d", "short");
  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(ReadFile(dir / "verify.out"), "damaged a/one.kiln3d: length 5, expected 5000\n");
}

}  // namespace
