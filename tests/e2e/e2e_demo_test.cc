// `hearth demo` end to end: the real binary writes out its embedded demo (or takes a tree under
// edit), packs it, serves it and plays it twice.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "e2e/files.h"
#include "hearth/script/entry_points.h"
#include "kiln/audio/wav_file.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;

struct Output {
  int status = -1;  // the exit status, or -1 when the command did not exit
  std::string text;
};

Output RunCommand(const std::string& command) {
  Output out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

// Every regular file under `root` by its relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
  return files;
}

// A scratch directory for the test, removed when the test passed.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) : path_(scratch::FreshDirectory(prefix)) {}
  ~TempDir() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `command` with the source tree's demo directory hidden under an empty file system (a
// private mount namespace), so that a run which still reads it fails. False when this machine
// allows no such namespace; the command then runs as it is.
bool HideSourceDemo(std::string& command) {
  if (RunCommand("unshare -rm sh -c 'mount -t tmpfs none " HEARTH_DEMO_DIR "'").status != 0)
    return false;
  std::string quoted;
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  command = "unshare -rm sh -c 'mount -t tmpfs none " HEARTH_DEMO_DIR
            " && test ! -e " HEARTH_DEMO_DIR "/content.json && " +
            quoted + "'";
  return true;
}

TEST(HearthDemo, PlaysTheEmbeddedDemoThroughAFirstStartAndAnUpdateWithTheLaterUpdate) {
  TempDir dir("hearth_demo_e2e_");
  const fs::path work = dir.path() / "work";
  // Left over from an earlier run: the embedded tree replaces it whole.
  WriteFile(work / "demo/content.json", "not a description");
  WriteFile(work / "demo/src/lua/Game/Stale.lua", "error('stale')");
  // A copy of the binary, started from elsewhere: nothing may lead back to the source tree.
  fs::create_directories(dir.path() / "bin");
  fs::copy_file(HEARTH_BIN, dir.path() / "bin/hearth");
  std::string command = "cd " + dir.path().string() + " && HOME=" + dir.path().string() +
                        " bin/hearth demo --seconds 60 --work " + work.string() +
                        " --screenshots " + (dir.path() / "shots").string();
  if (!HideSourceDemo(command))
    std::printf("note: no mount namespace here; the source demo stays visible\n");
  const Output run = RunCommand(command);
  const std::string& output = run.text;
  EXPECT_EQ(run.status, 0) << output;
  EXPECT_NE(output.find("the embedded demo, written to \"" + (work / "demo").string() + "\""),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(work / "demo/src/lua/Game/Stale.lua"));
  EXPECT_EQ(ReadFile(work / "demo/content.json"), ReadFile(HEARTH_DEMO_DIR "/content.json"));
  for (const char* line :
       {"[demo] Game.Game started, content v2", "[demo] Game.Game started, content v3",
        // The schema is demo/proto/demo.proto, compiled by the game from the packed text.
        "[demo] schema demo.proto compiled: .demo.Login",
        "[demo] reply 1001 from the game server: account demo, content v2",
        "[demo] on-demand bundle later/extra.kiln3d loaded: Extra chapter",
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
  EXPECT_EQ(output.find("dialog \"903\""), std::string::npos) << output;
  EXPECT_NE(output.find("demo passed"), std::string::npos) << output;
  // Each run drew its update window mid-download and its message box, at the window's size.
  for (const char* shot : {"first-start-update-window.png", "first-start-message-box.png",
                           "update-update-window.png", "update-message-box.png"}) {
    const std::string png = ReadFile(dir.path() / "shots" / shot);
    ASSERT_GE(png.size(), 24u) << shot;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << shot;
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x05\x00\0\0\x02\xd0", 8)) << shot;  // 1280 × 720
  }
}

// The time of the first "[demo] audio: <what> at <seconds>" line; -1 when there is none.
double AudioStep(const std::string& output, const std::string& what) {
  const std::string key = "[demo] audio: " + what + " at ";
  const auto at = output.find(key);
  return at == std::string::npos ? -1 : std::atof(output.c_str() + at + key.size());
}

// The loudest sample of either channel between two times.
int Peak(const kiln::WavData& wav, double from, double to) {
  int peak = 0;
  const auto first = std::int64_t(from * wav.sampleRate) * wav.channels;
  const auto last = std::min<std::int64_t>(std::int64_t(to * wav.sampleRate) * wav.channels,
                                           std::int64_t(wav.samples.size()));
  for (auto i = std::max<std::int64_t>(first, 0); i < last; ++i)
    peak = std::max(peak, std::abs(int(wav.samples[size_t(i)])));
  return peak;
}

// The first start's sound, recorded by the client: the music until it is muted, silence, the
// click in the silence, silence, the music again, and a file as long as the run.
TEST(HearthDemo, RecordsMusicAClickAndSilenceWhileTheMusicIsMuted) {
  TempDir dir("hearth_demo_audio_");
  const fs::path wavPath = dir.path() / "first.wav";
  const Output run =
      RunCommand(std::string(HEARTH_BIN) + " demo --seconds 60 --work " +
                 (dir.path() / "work").string() + " --audio-out " + wavPath.string());
  ASSERT_EQ(run.status, 0) << run.text;
  const std::string& out = run.text;
  // The first start stores its music volume; the update's start reads it back.
  EXPECT_NE(out.find("[demo] audio: music volume 0.60, effects volume 1.00, master 1.00"),
            std::string::npos)
      << out;
  const double playing = AudioStep(out, "music playing"), muted = AudioStep(out, "music muted"),
               click = AudioStep(out, "click"), unmuted = AudioStep(out, "music unmuted"),
               done = AudioStep(out, "done");
  ASSERT_GE(playing, 0) << out;
  ASSERT_TRUE(playing < muted && muted < click && click < unmuted && unmuted < done) << out;

  std::string error;
  auto wav = kiln::ReadWav(wavPath.string(), error);
  ASSERT_TRUE(wav) << error;
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 48000);
  // The mix covers every frame up to the last, in which the sound script's last step ran or
  // soon after it (the log's times are rounded to the millisecond).
  EXPECT_GE(wav->seconds(), done - 0.001);
  EXPECT_LT(wav->seconds(), done + 0.5);

  constexpr int kSilent = 0, kHeard = 1000;
  EXPECT_GT(Peak(*wav, playing + 0.1, muted - 0.15), kHeard) << "music";
  EXPECT_LE(Peak(*wav, muted + 0.1, click - 0.01), kSilent) << "muted";
  EXPECT_GT(Peak(*wav, click + 0.002, click + 0.05), kHeard) << "click";
  EXPECT_LE(Peak(*wav, click + 0.15, unmuted - 0.01), kSilent) << "muted after the click";
  EXPECT_GT(Peak(*wav, unmuted + 0.1, done - 0.05), kHeard) << "music again";
}

TEST(HearthDemo, PrepareWritesTheEmbeddedTreeAndATreeAnyServerCanServe) {
  TempDir dir("hearth_demo_prepare_");
  const Output run = RunCommand(std::string(HEARTH_BIN) + " demo --prepare " + dir.path().string());
  ASSERT_EQ(run.status, 0) << run.text;
  for (const char* f :
       {"package/start.scene.json", "package/settings.json", "package/version",
        "package/lua/game.kiln3d", "package/lua/config.kiln3d", "package/ui/update.kiln3d",
        "package/extra/7/ui_dl_bg_01.jpg.kiln3d", "cdn/Android/extra/7/ui_dl_bg_01.jpg.kiln3d",
        "cdn/Android/ver", "cdn/Android/version", "central-reply.json"})
    EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
  // The tree it packed is demo/ as built into the binary: every file, byte for byte (the
  // picture included), and nothing else.
  const auto embedded = Tree(dir.path() / "demo");
  const auto source = Tree(HEARTH_DEMO_DIR);
  EXPECT_TRUE(source.contains("proto/demo.proto"));
  EXPECT_TRUE(source.contains("src/ui/ui_dl_bg_01.jpg"));
  EXPECT_EQ(embedded.size(), source.size());
  for (const auto& [name, bytes] : source) {
    auto it = embedded.find(name);
    ASSERT_NE(it, embedded.end()) << name << " is not embedded";
    EXPECT_EQ(it->second, bytes) << name << " differs from the source tree";
  }
}

// Runs `script` with `hearth script` against the package of a prepared tree.
Output RunScript(const fs::path& dir, const std::string& script) {
  WriteFile(dir / "check.lua", script);
  return RunCommand(std::string(HEARTH_BIN) + " script " + (dir / "check.lua").string() +
                    " --package " + (dir / "package").string() + " --data " +
                    (dir / "data").string() + " --seconds 30");
}

// Every script name the native side calls or runs resolves in the demo's scripts once
// "Game.Game" has loaded, and the calls without a part in the demo's play log what they got.
TEST(HearthDemo, TheDemoScriptsDefineEveryNameTheNativeSideCalls) {
  TempDir dir("hearth_demo_entries_");
  ASSERT_EQ(RunCommand(std::string(HEARTH_BIN) + " demo --prepare " + dir.path().string()).status,
            0);
  fs::create_directories(dir.path() / "data");
  std::string script = R"(
local function resolve(name)
  local value = _G
  for part in name:gmatch("[^.]+") do value = type(value) == "table" and value[part] or nil end
  return value
end
local function chunk(text) assert(load(text, text))() end
)";
  for (const hearth::EntryPoint& e : hearth::EntryPoints()) {
    const std::string name(e.name);
    if (e.kind == hearth::EntryKind::Chunk) {
      script += "chunk([==[" + name + "]==])\n";
    } else if ((e.kind == hearth::EntryKind::Function || e.kind == hearth::EntryKind::Global) &&
               !e.optional) {
      script += "print('" + name + "', type(resolve('" + name + "')))\n";
    }
  }
  script += "SDKInterface.OnMessage('login done')\nkiln.Application.Quit()\n";
  const Output run = RunScript(dir.path(), script);
  EXPECT_EQ(run.status, 0) << run.text;
  for (const hearth::EntryPoint& e : hearth::EntryPoints()) {
    if ((e.kind == hearth::EntryKind::Function || e.kind == hearth::EntryKind::Global) &&
        !e.optional) {
      EXPECT_NE(run.text.find(std::string(e.name) + "\tfunction"), std::string::npos)
          << e.name << "\n"
          << run.text;
    }
  }
  EXPECT_NE(run.text.find("[demo] open window GMWindow"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("[demo] SDK message: login done"), std::string::npos) << run.text;
}

// --demo-dir packs a tree under edit instead of the embedded one: here its schema has a field
// the built-in one lacks, and the game's schema module reads the edited text from the package.
TEST(HearthDemo, DemoDirPacksATreeUnderEdit) {
  TempDir dir("hearth_demo_edit_");
  const fs::path edited = dir.path() / "edited";
  fs::copy(HEARTH_DEMO_DIR, edited, fs::copy_options::recursive);
  std::string proto = ReadFile(edited / "proto/demo.proto");
  const auto at = proto.find("string version = 2;");
  ASSERT_NE(at, std::string::npos) << proto;
  proto.insert(at, "string note = 3;\n  ");
  WriteFile(edited / "proto/demo.proto", proto);
  const fs::path prepared = dir.path() / "prepared";
  const Output prepare = RunCommand(std::string(HEARTH_BIN) + " demo --prepare " +
                                    prepared.string() + " --demo-dir " + edited.string());
  ASSERT_EQ(prepare.status, 0) << prepare.text;
  EXPECT_NE(prepare.text.find("the demo in \"" + edited.string() + "\""), std::string::npos)
      << prepare.text;
  EXPECT_FALSE(fs::exists(prepared / "demo"));
  fs::create_directories(prepared / "data");
  const Output run = RunScript(prepared, R"(
local Schema = require 'Config.Schema'
local protoc = require 'protoc'
local pb = require 'pb'
assert(protoc.new():load(Schema.text, Schema.name))
print("note is field " .. select(2, pb.field("demo.Login", "note")))
kiln.Application.Quit()
)");
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_NE(run.text.find("note is field 3"), std::string::npos) << run.text;
}

}  // namespace
