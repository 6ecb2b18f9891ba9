// `hearth run` as a separate process on a package made by hearth-pack, against hearth-serve
// answering the central configuration request: each boot mode walks to the hand-over, and a
// boot that cannot copy its virtual disk exits with the reason.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/hash_utility.h"
#include "kiln/audio/wav_file.h"
#include "scratch_dir.h"
#include "spawn.h"

// Runs the hearth binary as a child process and judges it by exit code, captured output and the
// files it leaves. The RunTest fixture builds a complete package in a scratch directory before
// each test; a test then usually starts a CentralProcess, passes its address to Hearth() and
// inspects the returned Ran. Every run in a test shares one data directory and the same stdout and
// stderr files, so results must be read from Ran before the next run, and the data directory must
// be removed where a clean start matters. The package holds no game scripts, so even a successful
// boot ends with exit code 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;

using hearth::e2e::Spawn;

struct Ran {
  // Stays -1 when the process could not be started or was ended by a signal, which keeps a crash
  // apart from every real exit code.
  int exitCode = -1;
  std::string out, err;
};

// Runs a binary to its end with stdout and stderr captured in files under `dir`.
Ran RunToEnd(const std::string& bin, const std::vector<std::string>& args, const fs::path& dir) {
  const fs::path outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
  int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = Spawn(bin, args, outFd, errPath);
  ::close(outFd);
  Ran ran;
  int status = 0;
  // WIFEXITED is checked first because WEXITSTATUS means something only for a normal exit.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    ran.exitCode = WEXITSTATUS(status);
  ran.out = ReadFile(outPath);
  ran.err = ReadFile(errPath);
  return ran;
}

// hearth-serve --central REPLY on a free port, stopped with its owner.
class CentralProcess {
 public:
  // Returns only once the server has printed its address, so a caller can use url() at once. If
  // the pipe cannot be made, or the first line is not the expected one, url() stays empty; callers
  // can assert on that.
  CentralProcess(const fs::path& reply, const fs::path& log) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = Spawn(HEARTH_SERVE_BIN, {"--central", reply.string()}, out[1], log);
    ::close(out[1]);
    // Reads one byte at a time up to the first line end, waiting at most 30 seconds for each byte.
    // The parent has closed its own copy of the write end above, so a server that dies early gives
    // end of file here instead of a wait for the full timeout.
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "listening on ";
    if (line.starts_with(prefix)) url_ = line.substr(prefix.size());
  }
  ~CentralProcess() {
    // The guard matters: pid_ is -1 when nothing was started, and kill(-1) would signal every
    // process this user may signal. Waiting after SIGTERM reaps the child, so the server is gone
    // before the test goes on.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

class RunTest : public ::testing::Test {
 protected:
  // The building is a separate void function because ASSERT_* cannot be used in a constructor. A
  // fatal failure recorded there still makes GoogleTest skip the test body, so tests can rely on a
  // finished package.
  RunTest() {
    dir = scratch::FreshDirectory("hearth_e2e_run_");
    BuildPackage();
  }
  ~RunTest() override { fs::remove_all(dir); }

  // A package by hearth-pack (version files, "res", the 19 packs and their index, settings),
  // plus what the boot reads besides: sdkConfig.txt, manifest.kiln3d, the per-version zip and
  // the start scene.
  void BuildPackage() {
    WriteFile(dir / "content" / "src" / "ui" / "main.kiln3d", "bundle bytes of the main UI");
    WriteFile(dir / "content" / "src" / "config" / "lang.txt", "hello");
    WriteFile(dir / "content" / "content.json", R"({
      "platform": "Android", "source": "src", "version": {"res": 3, "dll": 1},
      "files": [{"dir": "ui"}, {"dir": "config"}],
      "virtualDisk": true, "packedResources": true })");
    Ran pack = RunToEnd(
        HEARTH_PACK_BIN,
        {"build", (dir / "content" / "content.json").string(), "--out", (dir / "out").string()},
        dir);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    package = dir / "out" / "package";
    // This says package=21 while the copy inside the zip says package=33, so the "config:" line
    // printed by a run shows which of the two files the boot used.
    WriteFile(package / "sdkConfig.txt", "channel=nosdk\npackage=21\n");
    WriteFile(package / "manifest.kiln3d", "manifest bundle");
    // The version "1.0.0" reappears as the name of the directory under the data path where the
    // initGameRes mode expects the zip's contents.
    WriteFile(package / "start.scene.json", R"({"objects": [{"name": "Boot", "components": [
      {"type": "GameInit", "centerServerType": 0, "resServerType": 0,
       "EnvConfig": {"checkVersion": false, "version": "1.0.0", "channel": "nosdk"}}]}]})");

    // The per-version zip, named with the package's own settings.
    hearth::Settings settings;
    ASSERT_FALSE(hearth::ApplySettingsFile((package / "settings.json").string(), settings));
    kiln::Log log;
    log.SetStderr(false);
    // The runtime is built from the package's settings before the names are hashed, and it stays
    // in scope while they are. Keep this order: the names computed here have to equal those the
    // child process works out for itself from the same settings.json.
    hearth::Runtime runtime(log, settings);
    zipName = hearth::resfw::HashUtility::GetHashName("need_rename2");
    indexName = hearth::resfw::HashUtility::GetHashName("index");
    pack19Name = hearth::resfw::HashUtility::GetHashName("19");
    int err = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a file of that name is already there.
    zip_t* z = zip_open((package / zipName).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    const std::string sdk = "channel=nosdk\npackage=33\n";
    // The buffer must come from malloc: the last argument of zip_source_buffer hands it to libzip,
    // which releases it with free(). libzip reads it only when zip_close writes the archive, so it
    // must not be freed here.
    auto* copy = static_cast<char*>(std::malloc(sdk.size()));
    std::memcpy(copy, sdk.data(), sdk.size());
    zip_file_add(z, "sdkConfig.txt", zip_source_buffer(z, copy, sdk.size(), 1), ZIP_FL_ENC_UTF_8);
    zip_close(z);
  }

  // The object is built directly in the caller's variable, with no copy. That matters because a
  // copied CentralProcess would stop the same server twice, the first time while the test still
  // needs it.
  CentralProcess Central(const std::string& reply) {
    WriteFile(dir / "reply.json", reply);
    return CentralProcess(dir / "reply.json", dir / "serve.log");
  }

  // Runs the client on the package and waits for its end. The data directory is not cleared here,
  // so a second call in one test continues from what the first one left.
  Ran Hearth(const std::string& centralUrl, std::vector<std::string> extra) {
    std::vector<std::string> args = {"run",
                                     "--package",
                                     package.string(),
                                     "--data",
                                     (dir / "data").string(),
                                     "--frames",
                                     "200",
                                     "--fps",
                                     "100",
                                     "--platform",
                                     "Android",
                                     "--log",
                                     (dir / "client.log").string(),
                                     "--set",
                                     "centerServerUrl=" + centralUrl};
    // The extra arguments go last so that a test can repeat an option with its own value, as the
    // screenshot test does with --frames 20 after the default 200.
    args.insert(args.end(), extra.begin(), extra.end());
    return RunToEnd(HEARTH_BIN, args, dir);
  }

  fs::path dir, package;
  std::string zipName, indexName, pack19Name;
};

TEST_F(RunTest, EachBootModeWalksToTheHandOver) {
  struct Mode {
    const char* name;
    std::string reply;
    std::vector<std::string> sets;
    std::string config;  // expected "config:" line
  };
  // The expected lines record how reply and settings combine. Without "openBugly" in the reply
  // isOpenBugly is 1, and with 0 it is 0. With is_ts the result is checkVersion=0, enableHDR=1 and
  // isOpenBugly=0, even when the reply says openBugly 1 and the command line sets
  // checkVersion=true.
  const Mode modes[] = {
      {"checkVersion off",
       R"({"openBugly":0})",
       {},
       "config: checkVersion=0 enableVFS=0 initGameRes=0 enableHDR=0 isOpenBugly=0 channel=nosdk "
       "package=21"},
      {"enableVFS with res",
       "{}",
       {"--set", "enableVFS=true"},
       "config: checkVersion=0 enableVFS=1 initGameRes=0 enableHDR=0 isOpenBugly=1 channel=nosdk "
       "package=21"},
      {"initGameRes",
       "{}",
       {"--set", "initGameRes=true"},
       "config: checkVersion=0 enableVFS=0 initGameRes=1 enableHDR=0 isOpenBugly=1 channel=nosdk "
       "package=33"},
      {"is_ts on",
       R"({"is_ts":1,"openBugly":1})",
       {"--set", "checkVersion=true"},
       "config: checkVersion=0 enableVFS=0 initGameRes=0 enableHDR=1 isOpenBugly=0 channel=nosdk "
       "package=21"},
      {"is_ts on, signed exchange",
       R"({"is_ts":1})",
       {"--set", "enableHDR=1"},
       "config: checkVersion=0 enableVFS=0 initGameRes=0 enableHDR=1 isOpenBugly=0 channel=nosdk "
       "package=21"},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    // Each mode needs an empty data directory: the is_ts modes check that manifest.kiln3d is
    // absent, and the first mode's copy would break that.
    fs::remove_all(dir / "data");
    CentralProcess central = Central(mode.reply);
    ASSERT_FALSE(central.url().empty());
    Ran ran = Hearth(central.url(), mode.sets);
    // The package holds no game scripts: the boot hands over, then the run ends with 1.
    EXPECT_EQ(ran.exitCode, 1) << ran.err;
    EXPECT_NE(ran.err.find("hearth run: the main script Game.Game could not be loaded: "),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.out.find("boot: handed over\n"), std::string::npos) << ran.out;
    // The line end is part of the search, so package=21 cannot match a longer number such as
    // package=210.
    EXPECT_NE(ran.out.find(mode.config + "\n"), std::string::npos) << ran.out;
    EXPECT_NE(ReadFile(dir / "serve.log").find("central: "), std::string::npos);
    const std::string log = ReadFile(dir / "client.log");
    EXPECT_NE(log.find("Package: "), std::string::npos) << log;

    // From here each mode is checked by what it did or did not copy into the data directory.
    const fs::path data = dir / "data";
    if (std::string(mode.name) == "checkVersion off") {
      EXPECT_EQ(ReadFile(data / "sdkConfig.txt"), ReadFile(package / "sdkConfig.txt"));
      EXPECT_EQ(ReadFile(data / "manifest.kiln3d"), "manifest bundle");
      EXPECT_FALSE(fs::exists(data / "version.tmp"));
    }
    if (std::string(mode.name) == "enableVFS with res") {
      EXPECT_EQ(ReadFile(data / "res"), ReadFile(package / "res"));
    }
    if (std::string(mode.name) == "initGameRes") {
      // The index and pack 19 must arrive byte for byte. The zip must be unpacked under 1.0.0
      // without the archive itself being left there.
      EXPECT_EQ(ReadFile(data / indexName), ReadFile(package / indexName));
      EXPECT_EQ(ReadFile(data / pack19Name), ReadFile(package / pack19Name));
      EXPECT_TRUE(fs::exists(data / "1.0.0" / "sdkConfig.txt"));
      EXPECT_FALSE(fs::exists(data / "1.0.0" / zipName));
    }
    if (std::string(mode.name).starts_with("is_ts")) {
      EXPECT_FALSE(fs::exists(data / "manifest.kiln3d"));
      // Compares two truth values: the signed request must appear in the log for the mode that
      // sets enableHDR=1, and must be missing for the other is_ts mode.
      EXPECT_EQ(ReadFile(dir / "serve.log").find("central: signstr=") != std::string::npos,
                std::string(mode.name) == "is_ts on, signed exchange");
    }
  }
}

TEST_F(RunTest, AFailedDiskCopyExitsWithTheReason) {
  // Without this file the copy that enableVFS asks for has no source, which forces the boot to
  // fail.
  fs::remove(package / "res");
  CentralProcess central = Central("{}");
  Ran ran = Hearth(central.url(), {"--set", "enableVFS=true"});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_NE(ran.out.find("boot: failed\n"), std::string::npos) << ran.out;
  // The leading line end pins the message to the start of a line, so the same words inside another
  // log line would not count.
  EXPECT_NE(ran.err.find("\nhearth run: boot failed: Couldn't read a file:// file\n"),
            std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(dir / "data" / "res"));
}

TEST_F(RunTest, AudioOutRecordsTheWholeRunAndRefusesWhatItCannotDo) {
  CentralProcess central = Central("{}");
  const fs::path wavPath = dir / "run.wav";
  Ran ran = Hearth(central.url(), {"--audio-out", wavPath.string()});
  // No game in this package: the run ends after the hand-over, with 1.
  ASSERT_EQ(ran.exitCode, 1) << ran.err;
  // The path is part of the key, so the number parsed after it belongs to this recording; atoll
  // stops at the first character that is not a digit.
  const std::string key = "audio: " + wavPath.string() + ", ";
  const auto at = ran.out.find(key);
  ASSERT_NE(at, std::string::npos) << ran.out;
  const long long printed = std::atoll(ran.out.c_str() + at + key.size());
  std::string error;
  auto wav = kiln::ReadWav(wavPath.string(), error);
  ASSERT_TRUE(wav) << error;
  // These are audio sample frames, not drawn frames: the number printed by the run must equal what
  // the file really holds.
  EXPECT_EQ(wav->frames(), printed);
  EXPECT_EQ(wav->sampleRate, 48000);
  // Every frame the run ran, at up to 100 a second, is in the file, and nothing here plays.
  const auto framesAt = ran.out.find("frames: ");
  ASSERT_NE(framesAt, std::string::npos) << ran.out;
  // 8 is the length of "frames: ", so parsing starts at the number.
  const int framesRun = std::atoi(ran.out.c_str() + framesAt + 8);
  EXPECT_GT(framesRun, 0);
  // At 100 frames a second at most, a run of 200 frames lasts 2 seconds or longer, so the file
  // must hold at least 1.98 seconds; the 0.02 allows for two frames at the edges.
  EXPECT_GE(wav->seconds(), framesRun / 100.0 - 0.02);
  EXPECT_TRUE(
      std::all_of(wav->samples.begin(), wav->samples.end(), [](std::int16_t v) { return v == 0; }));

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  // Options that contradict each other are a usage error with code 2, while a path that cannot be
  // written fails with code 1.
  const Case cases[] = {
      {{"--audio-out", wavPath.string(), "--audio-device"},
       2,
       "hearth run: --audio-out records the loopback mix; it does not go with --audio-device\n"},
      {{"--audio-out", (dir / "no/such/dir/x.wav").string()},
       1,
       "hearth run: cannot write " + (dir / "no/such/dir/x.wav").string() + "\n"},
  };
  for (const Case& c : cases) {
    Ran bad = Hearth(central.url(), c.args);
    EXPECT_EQ(bad.exitCode, c.exitCode) << c.args[0];
    EXPECT_TRUE(bad.err.starts_with(c.err)) << bad.err;
  }
}

// 600 KB of "[[[…" in a package file overflowed the parser's stack and killed every start; now
// the run ends with the reason at its line and column.
TEST_F(RunTest, DeeplyNestedPackageFilesEndTheRunWithTheReason) {
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  for (const char* file : {"settings.json", "start.scene.json"}) {
    SCOPED_TRACE(file);
    const std::string good = ReadFile(package / file);
    WriteFile(package / file, deep);
    Ran ran = Hearth("http://127.0.0.1:1", {});
    // The good file goes back before the checks, so the next round meets a package with only its
    // own file broken.
    WriteFile(package / file, good);
    EXPECT_EQ(ran.exitCode, 1) << ran.err;
    EXPECT_NE(ran.err.find((package / file).string() + ": "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("nesting too deep"), std::string::npos) << ran.err;
    // Column 1001 fixes the limit: 1000 nested brackets are accepted and the next one is refused.
    EXPECT_NE(ran.err.find("line 1, column 1001: "), std::string::npos) << ran.err;
  }
}

TEST_F(RunTest, AnUnknownFieldIsAUsageError) {
  Ran ran = Hearth("http://127.0.0.1:1", {"--set", "noSuchField=1"});
  EXPECT_EQ(ran.exitCode, 2);
  // Compares the whole of stderr, so any additional output would fail the test too.
  EXPECT_EQ(ran.err, "hearth run: unknown field noSuchField\n");
}

// Width and height from a PNG's header; 0 × 0 for anything else.
std::pair<int, int> PngSize(const std::string& bytes) {
  // 24 bytes are needed because the 8-byte signature is followed by the header chunk's 4-byte
  // length and 4-byte type, then the width at offset 16 and the height at offset 20.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    int v = 0;
    // PNG numbers have their highest byte first. A height of 720 is 00 00 02 D0, giving 0x02
    // shifted by 8, or 0xD0. Without the unsigned cast, D0 could be extended with its sign and the
    // result would be -48.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST_F(RunTest, ScreenshotsAreTakenAtTheirFramesAndAtTheEndOfTheRun) {
  CentralProcess central = Central(R"({"openBugly":0})");
  const fs::path early = dir / "frame5.png", last = dir / "last.png";
  // --screenshot-frame belongs to the --screenshot before it, so the first picture is taken at
  // frame 5; the second has no frame and is taken when the run ends.
  Ran ran = Hearth(central.url(), {"--frames", "20", "--screenshot", early.string(),
                                   "--screenshot-frame", "5", "--screenshot", last.string()});
  // No game in this package: the run ends with 1 after the hand-over, its pictures taken.
  EXPECT_EQ(ran.exitCode, 1) << ran.err;
  EXPECT_NE(ran.err.find("the main script Game.Game could not be loaded"), std::string::npos);
  // 1280 by 720 is the size when no --screen-size is given.
  EXPECT_EQ(PngSize(ReadFile(early)), std::make_pair(1280, 720));
  EXPECT_EQ(PngSize(ReadFile(last)), std::make_pair(1280, 720));
  ran = Hearth(central.url(), {"--frames", "3", "--screen-size", "1024x768", "--screenshot",
                               (dir / "four-three.png").string()});
  EXPECT_EQ(PngSize(ReadFile(dir / "four-three.png")), std::make_pair(1024, 768)) << ran.err;

  // A frame the run never reaches is an error; without drawing the run still boots.
  ran = Hearth(central.url(),
               {"--screenshot", (dir / "never.png").string(), "--screenshot-frame", "100000"});
  EXPECT_EQ(ran.exitCode, 1);
  // Hearth() asks for 200 frames, so frame 100000 is out of reach, and no picture file may be left
  // behind.
  EXPECT_NE(ran.err.find("the run ended before frame 100000"), std::string::npos) << ran.err;
  EXPECT_FALSE(fs::exists(dir / "never.png"));
  ran = Hearth(central.url(), {"--no-render"});
  EXPECT_EQ(ran.exitCode, 1) << ran.err;
  EXPECT_NE(ran.out.find("boot: handed over\n"), std::string::npos) << ran.out;
}

TEST_F(RunTest, DrawingOptionsThatCannotWorkAreUsageErrors) {
  const std::string shot = (dir / "x.png").string();
  // Each entry breaks one rule about drawing options and gives the first line that stderr must
  // show.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--no-render", "--screenshot", shot}, "--screenshot needs drawing (not --no-render)"},
      {{"--screenshot-frame", "3"}, "--screenshot-frame follows a --screenshot"},
      {{"--screenshot", shot, "--screenshot-frame", "0"},
       "--screenshot-frame needs a frame number >= 1"},
      {{"--window", "--no-render"}, "--window and --no-render exclude each other"},
      {{"--screenshot-on", "later=" + shot}, "--screenshot-on takes dialog=FILE or download=FILE"},
      {{"--screen-size", "1024"}, "--screen-size takes WIDTHxHEIGHT, 16 to 8192 pixels each"},
      {{"--screen-size", "8x8"}, "--screen-size takes WIDTHxHEIGHT, 16 to 8192 pixels each"},
  };
  for (const auto& c : cases) {
    // No server is started for these runs, because the options must be refused whatever the
    // address would answer.
    Ran ran = Hearth("http://127.0.0.1:1", c.args);
    EXPECT_EQ(ran.exitCode, 2) << c.error;
    // Only the first line is compared, so more text may follow it; with no line end, substr takes
    // the whole text.
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), "hearth run: " + c.error);
  }
}

}  // namespace
