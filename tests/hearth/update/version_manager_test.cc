// The update controller run whole on a manual clock: a package root, an update path and a
// content tree reached through file:// URLs, a scripted message box, and the hand-overs
// (game start, quit, code-patch load) recorded.

#include "hearth/update/version_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fake_version_manager_host.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/downloader.h"
#include "hearth/update/file_io.h"
#include "hearth/update/free_space.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/release_manifest.h"
#include "hearth/update/release_signing.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "scratch_dir.h"
#include "version_tree.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using namespace hearth::resfw;
using namespace hearth::test::tree;

// Shows are recorded; `answer` (body -> ok?) closes a box in the next frame, or leaves it
// open when it answers nothing.
class ScriptedBox final : public resfw::MessageBox {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& okTxt,
            const std::string& noTxt) override {
    shown.push_back({title, message, okTxt, noTxt});
    open = true;
  }
  bool visible() const override { return open; }
  bool isOk() const override { return ok; }
  // Frame calls this before the engine steps, so the controller sees the closed box within that
  // same step. The result is set from the answer to the latest message body; with no answer
  // function, or an empty answer, the box stays open.
  void Answer() {
    if (!open || !answer) return;
    if (auto a = answer(shown.back()[1])) {
      ok = *a;
      open = false;
    }
  }
  std::vector<std::array<std::string, 4>> shown;
  std::function<std::optional<bool>(const std::string& body)> answer;
  bool open = false, ok = false;
};

class Recorder final : public IUpdater {
 public:
  void OnStart() override { ++starts; }
  void OnMessage(const std::string& msg) override { messages.push_back(msg); }
  void OnProgress(float p) override { progress = p; }
  void OnVersion(const std::string&) override {}
  void OnClear() override { ++clears; }
  bool Said(const std::string& m) const {
    return std::find(messages.begin(), messages.end(), m) != messages.end();
  }
  std::vector<std::string> messages;
  int starts = 0;
  int clears = 0;
  float progress = -1;
};

class VersionManagerTest : public ::testing::Test {
 protected:
  VersionManagerTest() {
    dir = scratch::FreshDirectory("hearth_vmgr_");
    pkg = dir / "pkg";
    up = dir / "up";
    fs::create_directories(pkg);
    fs::create_directories(up);
    sub = engine.log().OnMessage(
        [this](std::string_view t, std::string_view, kiln::LogType) { logs.emplace_back(t); });
    // The tree sits one level below the server URL that Launch sets, under the platform name, so
    // the client has to add that name itself to find anything.
    cdn = dir / "cdn" / PlatformUtility::PlatformName().value_or("");
    fs::create_directories(cdn);
  }
  ~VersionManagerTest() override { fs::remove_all(dir); }

  void Launch(bool vfs = false) {
    auto config = std::make_shared<EnvConfig>();
    config->resServerUrl = "file://" + (dir / "cdn").string() + "/";
    config->package = 7;
    config->enableVFS = vfs;
    config->checkVersion = true;
    EnvConfig::SetInstance(config);
    auto& store = Versions::state().config;
    store.basePath = pkg.string() + "/";
    store.updatePath = up.string() + "/";
    store.enableVFS = vfs;
    Versions::Install({.messageBox = box});
    host = std::make_shared<resfw::testing::FakeVersionManagerHost>();
    host->startGame = [this] { events.push_back("game"); };
    host->quit = [this] { events.push_back("quit"); };
    host->loadCodePatch = [this](const std::string& p) { events.push_back("patch " + p); };
    vm = engine.CreateGameObject("GameManager")->AddComponent<VersionManager>(host);
    vm->listener = &recorder;
  }
  // Back to a machine that never ran the client, for the next row of a table.
  void TearDownRun() {
    if (vm) engine.DestroyImmediate(vm->gameObject());
    vm = nullptr;
    for (const char* name : {"Downloader", "dllDownloader"})
      while (kiln::GameObject* g = engine.Find(name)) engine.DestroyImmediate(g);
    events.clear();
    box = std::make_shared<ScriptedBox>();
    recorder = Recorder{};
    for (const auto& d : {pkg, up, cdn}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    VersionManager::hasCopy() = false;
    Versions::state().downloaded.names.clear();
    Versions::state().downloaded.isDownloadedInit = false;
  }
  // Frames until the game starts, the client quits or `done` holds (hang guard only).
  void Run(const std::function<bool()>& done = {}, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (!events.empty() && (events.back() == "game" || events.back() == "quit")) return;
      if (done && done()) return;
      Frame();
    }
  }
  void Frame(double dt = 1.0 / 30) {
    box->Answer();
    WebPump::Requests().Wait(std::chrono::milliseconds(1));
    clock.Advance(dt);
    engine.Step();
  }

  // Package, server and update path all at content 1, its files installed.
  void InstalledAndCurrent() {
    Tree(pkg, Version(1, 0, 1), files);
    Tree(cdn, Version(1, 0, 1), files);
    Write(up / "version", Version(1, 0, 1, 1));
    Write(up / "ver", List(files));
    // Every start that reached the game leaves the downloaded list.
    Write(up / "downloaded", "");
  }
  // Sets a new public key in the runtime's settings and answers the pair; `set` false leaves
  // the settings without one (the pair still signs the server tree).
  SigningKeyPair SignWith(bool set = true) {
    SigningKeyPair key = GenerateSigningKey();
    rt.mutableSettings().updatePublicKey = set ? key.publicHex : "";
    return key;
  }
  VersionInfo UpVersion() { return Versions::GetVersionInfo(up.string() + "/", false); }
  bool Entered() const { return !events.empty() && events.back() == "game"; }
  bool Quit() const { return !events.empty() && events.back() == "quit"; }

  fs::path dir, pkg, up, cdn;
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime rt{engine};
  kiln::Log::Subscription sub;
  std::vector<std::string> logs, events;
  std::shared_ptr<ScriptedBox> box = std::make_shared<ScriptedBox>();
  Recorder recorder;
  VersionManager* vm = nullptr;
  std::shared_ptr<resfw::testing::FakeVersionManagerHost> host;
  const std::vector<File> files{{"a.kiln3d", "alpha"}, {"b.kiln3d", "bravo!"}};
};

TEST_F(VersionManagerTest, NothingToDoEntersTheGameWithoutDownloads) {
  InstalledAndCurrent();
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  EXPECT_TRUE(box->shown.empty());
  EXPECT_EQ(Read(up / "a.kiln3d"), "<missing>");
  EXPECT_FALSE(fs::exists(up / "version.tmp"));
  EXPECT_EQ(Read(up / "ver.base"), List(files));  // the package list snapshot
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_TRUE(recorder.Said("906"));
  EXPECT_TRUE(recorder.Said("910"));
}

// Clearing the local update data: message and progress reset, the registry's manifests and the
// version file gone, the listener told; the next check starts from the server step.
TEST_F(VersionManagerTest, OnClearForgetsTheLocalUpdateData) {
  InstalledAndCurrent();
  Launch();
  int manifestClears = 0;
  host->clearManifestData = [&] { ++manifestClears; };
  Run();
  ASSERT_TRUE(Entered());
  vm->OnClear();
  EXPECT_EQ(recorder.messages.back(), "922");
  EXPECT_EQ(recorder.progress, 0);
  EXPECT_EQ(recorder.clears, 1);
  EXPECT_EQ(manifestClears, 1);
  EXPECT_EQ(vm->step(), Step::Server);
  EXPECT_FALSE(fs::exists(up / "version"));
  EXPECT_EQ(Read(up / "ver"), List(files));  // only "version" goes
}

TEST_F(VersionManagerTest, SeveralVersionEntriesAreWrittenInOneReplacement) {
  InstalledAndCurrent();
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  const std::size_t before = logs.size();
  const VersionEntry entries[] = {{"res", 4}, {"updateStep", 3}};
  vm->UpdateVersionEntries(entries);
  // Other entries keep their place; each written entry is logged as a single write is.
  EXPECT_EQ(Read(up / "version"), "res=4\ndll=0\napkFlag=0\napk0=1\nupdateStep=3\n");
  EXPECT_EQ(vm->_updateVerInfo, UpVersion());
  ASSERT_EQ(logs.size(), before + 2);
  vm->UpdateVersionFile("res", 4);
  EXPECT_EQ(logs.back(), logs[before]);
  EXPECT_FALSE(fs::exists(up / ("version" + std::string(kAtomicSuffix))));
}

// The update path starts empty and the virtual disk is off. The list is copied, the recorded step
// stays 0 and no disk appears, although the copied list has an entry for it.
TEST_F(VersionManagerTest, FirstStartCopiesThePackageListWithoutTheDisk) {
  Tree(pkg, Version(1, 0, 1), files);
  Tree(cdn, Version(1, 0, 1), files);
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  EXPECT_EQ(Read(up / "ver"), List(files));
  EXPECT_FALSE(fs::exists(up / "ver.tmp"));
  EXPECT_EQ(UpVersion().Get("updateStep"), 0);
  EXPECT_FALSE(fs::exists(up / "res"));
  EXPECT_TRUE(VersionManager::hasCopy());
}

TEST_F(VersionManagerTest, PackageCopyWithTheVirtualDisk) {
  struct Row {
    bool diskInUpdatePath;  // false: copied at start, so the copy step skips it
    bool copyMessage;       // "925" shown
  };
  // With no disk in the update path, it is put there at start and the copy message is never sent.
  // A stale disk is instead overwritten by the copy step, which announces itself. Both rows end
  // with the same files and step 3.
  for (Row row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.diskInUpdatePath);
    TearDownRun();
    Tree(pkg, Version(2, 0, 1), files);
    Tree(cdn, Version(2, 0, 1), files);
    if (row.diskInUpdatePath) Write(up / "res", "stale disk");
    Launch(true);
    Run();
    ASSERT_TRUE(Entered()) << static_cast<int>(vm->step());
    EXPECT_EQ(Read(up / "res"), Disk(files));
    EXPECT_EQ(Read(up / "ver"), List(files));
    EXPECT_EQ(UpVersion().Get("res"), 2);
    EXPECT_EQ(UpVersion().Get("updateStep"), 3);
    EXPECT_EQ(recorder.Said("925"), row.copyMessage);
  }
}

// The server asks for apk0=2 while the package has 1. The run ends at the dialog, before the
// package list is copied, which is why ver is still absent at the end.
TEST_F(VersionManagerTest, OutdatedPackageShowsThePackageDialogAndEitherButtonQuits) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    TearDownRun();
    Tree(pkg, Version(1, 0, 1), files);
    Tree(cdn, Version(1, 0, 2), files);
    box->answer = [ok](const std::string&) { return ok; };
    Launch();
    Run();
    ASSERT_TRUE(Quit());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0], (std::array<std::string, 4>{"903", "请换包更新", "确定", "取消"}));
    EXPECT_FALSE(fs::exists(up / "ver"));
  }
}

TEST_F(VersionManagerTest, CodePatchIsDownloadedRecordedAndLoadedBeforeTheResourceCheck) {
  const auto key = SignWith();
  Tree(pkg, Version(1, 1, 1), files);
  Tree(cdn, Version(1, 2, 1), files);
  Write(cdn / "Assembly-Ludo.patch.bytes", "patch-bytes");
  (void)SignRelease(cdn, key.privatePem);
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  EXPECT_EQ(Read(up / "Assembly-Ludo.patch.bytes"), "patch-bytes");
  EXPECT_EQ(UpVersion().Get("dll"), 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "patch " + up.string() + "/Assembly-Ludo.patch.bytes");
  EXPECT_EQ(Read(up / "ver"), List(files));  // the resource check ran after the patch
  EXPECT_EQ(engine.Find("dllDownloader"), nullptr);
}

// A patch whose signature does not verify (or any patch, without a key) never reaches the
// hot-patch runtime: its downloads fail five times and the dialog's OK quits.
TEST_F(VersionManagerTest, ADownloadedCodePatchWithoutAVerifyingSignatureIsNeverLoaded) {
  for (const bool keySet : {true, false}) {
    SCOPED_TRACE(keySet);
    TearDownRun();
    const auto key = SignWith(keySet);
    Tree(pkg, Version(1, 1, 1), files);
    Tree(cdn, Version(1, 2, 1), files);
    Write(cdn / "Assembly-Ludo.patch.bytes", "patch-bytes");
    (void)SignRelease(cdn, key.privatePem);
    if (keySet) Write(cdn / "Assembly-Ludo.patch.bytes.sig", std::string(128, '0'));
    box->answer = [](const std::string&) { return true; };
    Launch();
    Run();
    ASSERT_TRUE(Quit());
    ASSERT_FALSE(box->shown.empty());
    EXPECT_EQ(box->shown.back()[1], "916");
    for (const auto& e : events) EXPECT_EQ(e.rfind("patch ", 0), std::string::npos) << e;
    EXPECT_FALSE(fs::exists(up / "Assembly-Ludo.patch.bytes"));
    const std::string why = keySet ? "code patch refused: its signature does not verify"
                                   : "code patch refused: no public key is set (update.publicKey)";
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
      return l.find(why) != std::string::npos;
    })) << why;
  }
}

// A code patch that cannot be fetched: after the fifth failure the controller's routines are
// stopped before the dialog (the resource check never runs), and its OK quits.
TEST_F(VersionManagerTest, CodePatchFailingFiveTimesStopsTheCheckAndOkQuits) {
  Tree(pkg, Version(1, 1, 1), files);
  Tree(cdn, Version(1, 2, 1), files);  // the patch itself is missing on the server
  bool answer = false;
  box->answer = [&](const std::string&) -> std::optional<bool> {
    if (!answer) return std::nullopt;
    return true;
  };
  Launch();
  Run([&] { return !box->shown.empty(); });
  ASSERT_FALSE(box->shown.empty());
  EXPECT_EQ(box->shown.back()[1], "916");
  EXPECT_FALSE(vm->checking());
  answer = true;
  Run();
  ASSERT_TRUE(Quit());
  EXPECT_EQ(std::count(events.begin(), events.end(), "game"), 0);
  EXPECT_EQ(Read(up / "ver.tmp"), "<missing>");      // no list was requested after the patch
  EXPECT_NE(UpVersion().Get("dll").value_or(0), 2);  // the patch was never recorded
  for (const auto& e : events) EXPECT_EQ(e.rfind("patch ", 0), std::string::npos) << e;
}

TEST_F(VersionManagerTest, LocalCodePatchIsLoadedWithoutDownload) {
  const auto key = SignWith();
  Tree(pkg, Version(1, 1, 1), files);
  Tree(cdn, Version(1, 2, 1), files);
  (void)SignRelease(cdn, key.privatePem);
  Write(up / "version", "res=1\ndll=3\nupdateStep=1\n");
  Write(up / "ver", List(files));
  Write(up / "downloaded", "");
  Write(up / "Assembly-Ludo.patch.bytes", "local-patch");
  Write(up / "Assembly-Ludo.patch.bytes.sig",
        SignMessage(key.privatePem, kPatchSignTag, "local-patch"));
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "patch " + up.string() + "/Assembly-Ludo.patch.bytes");
  EXPECT_EQ(UpVersion().Get("dll"), 3);
}

// A patch of the update path changed since it arrived is forgotten before the decision, so
// the same check fetches the server's (and checks it) instead of loading it.
TEST_F(VersionManagerTest, ALocalCodePatchChangedOnDiskIsFetchedAgainNotLoaded) {
  const auto key = SignWith();
  Tree(pkg, Version(1, 1, 1), files);
  Tree(cdn, Version(1, 2, 1), files);
  Write(cdn / "Assembly-Ludo.patch.bytes", "server-patch");
  (void)SignRelease(cdn, key.privatePem);
  Write(up / "version", "res=1\ndll=2\nupdateStep=1\n");
  Write(up / "ver", List(files));
  Write(up / "downloaded", "");
  Write(up / "Assembly-Ludo.patch.bytes", "changed-patch");
  Write(up / "Assembly-Ludo.patch.bytes.sig",
        SignMessage(key.privatePem, kPatchSignTag, "server-patch"));
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "patch " + up.string() + "/Assembly-Ludo.patch.bytes");
  EXPECT_EQ(Read(up / "Assembly-Ludo.patch.bytes"), "server-patch");
  EXPECT_EQ(UpVersion().Get("dll"), 2);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.starts_with("the code patch in the update path is refused");
  }));
}

// A full file system stops the update before the size is confirmed: retry asks again, and
// with room the confirmation follows; cancel quits.
TEST_F(VersionManagerTest, NoRoomForTheUpdateShowsItsDialogBeforeTheSizeConfirmation) {
  for (const bool retryWithRoom : {true, false}) {
    SCOPED_TRACE(retryWithRoom);
    TearDownRun();
    Tree(pkg, Version(1, 0, 1), files);
    Tree(cdn, Version(2, 0, 1), {{"a.txt", "new a"}, {"b.bin", "new b"}});
    Write(up / "version", Version(1, 0, 1, 1));
    Write(up / "ver", List(files));
    Write(up / "downloaded", "");
    std::uint64_t free = 1000;
    std::vector<std::string> askedAbout;
    SetFreeSpaceQuery([&](const std::string& path) -> std::optional<std::uint64_t> {
      askedAbout.push_back(path);
      return free;
    });
    int roomDialogs = 0;
    box->answer = [&](const std::string& body) -> std::optional<bool> {
      if (body == "926") {
        ++roomDialogs;
        if (!retryWithRoom) return false;
        free = std::uint64_t{1} << 40;
        return true;
      }
      return true;
    };
    Launch();
    Run();
    SetFreeSpaceQuery(nullptr);
    EXPECT_EQ(roomDialogs, 1);
    ASSERT_FALSE(box->shown.empty());
    EXPECT_EQ(box->shown.front()[1], "926");
    ASSERT_FALSE(askedAbout.empty());
    EXPECT_EQ(askedAbout.front(), up.string() + "/");
    if (retryWithRoom) {
      ASSERT_TRUE(Entered());
      EXPECT_EQ(box->shown.back()[0], "903");
      EXPECT_NE(box->shown.back()[1], "926");  // the size confirmation came after
      EXPECT_EQ(Read(up / "a.txt"), "new a");
    } else {
      ASSERT_TRUE(Quit());
      EXPECT_FALSE(fs::exists(up / "a.txt") && Read(up / "a.txt") == "new a");
    }
  }
}

TEST_F(VersionManagerTest, FailedDownloadsOfTheCheckOfferARetryThatRestartsIt) {
  struct Row {
    std::string missing;  // the server file missing at first
    std::string body;     // the dialog shown
  };
  for (const Row& row : {Row{"version", "908"}, Row{"ver", "913"}}) {
    SCOPED_TRACE(row.missing);
    TearDownRun();
    const std::vector<File> next{{"a.kiln3d", "alpha-2"}, {"b.kiln3d", "bravo!"}};
    Tree(pkg, Version(1, 0, 1), files);
    Tree(cdn, Version(2, 0, 1), next);
    Write(up / "version", Version(1, 0, 1, 1));
    Write(up / "ver", List(files));
    // Must follow Tree, which writes both of the files a row can name.
    fs::remove(cdn / row.missing);
    int failures = 0;
    box->answer = [&](const std::string& body) -> std::optional<bool> {
      // A prefix match, so the dialog body may carry further text after the code. The server is
      // repaired before the answer goes back, and the retry therefore finds the file.
      if (body.rfind(row.body, 0) == 0) {
        ++failures;
        Tree(cdn, Version(2, 0, 1), next);  // the server is back
      }
      return true;  // retry, then confirm the download
    };
    Launch();
    Run();
    ASSERT_TRUE(Entered());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(box->shown.front()[0], "903");
    EXPECT_EQ(box->shown.front()[2], "907");
    EXPECT_EQ(box->shown.front()[3], "905");
    EXPECT_EQ(box->shown.back()[1], "902");  // the size confirmation
    EXPECT_EQ(Read(up / "a.kiln3d"), "alpha-2");
    EXPECT_EQ(UpVersion().Get("res"), 2);
    EXPECT_EQ(Read(up / "ver"), List(next));
    // One start for the failed check and one for the check begun again by the retry.
    EXPECT_EQ(recorder.starts, 2);
  }
}

// A number no release reaches is refused like a failed download; a device left above every
// server and package version by such a server comes back to the server's list.
TEST_F(VersionManagerTest, AbsurdServerVersionsAreRefusedAndAServerThatWentBackIsFollowed) {
  const std::vector<File> next{{"a.kiln3d", "alpha-2"}, {"b.kiln3d", "bravo!"}};
  for (const char* absurd :
       {"res=2147483647\ndll=0\napkFlag=0\napk0=1\n", "res=2\ndll=-5\napkFlag=0\napk0=1\n"}) {
    SCOPED_TRACE(absurd);
    TearDownRun();
    Tree(pkg, Version(1, 0, 1), files);
    Tree(cdn, Version(2, 0, 1), next);
    Write(cdn / "version", absurd);
    Write(up / "version", Version(1, 0, 1, 1));
    Write(up / "ver", List(files));
    Write(up / "downloaded", "");
    int refused = 0;
    box->answer = [&](const std::string& body) -> std::optional<bool> {
      if (body.rfind("908", 0) == 0) {
        ++refused;
        Tree(cdn, Version(2, 0, 1), next);  // the real server again
      }
      return true;
    };
    Launch();
    Run();
    ASSERT_TRUE(Entered());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(UpVersion().Get("res"), 2);
    EXPECT_EQ(Read(up / "a.kiln3d"), "alpha-2");
  }

  TearDownRun();
  Tree(pkg, Version(1, 0, 1), files);
  Tree(cdn, Version(2, 0, 1), next);
  Write(up / "version", Version(99, 0, 1, 1));  // left by a server that advertised 99
  Write(up / "ver", List({}));
  Write(up / "downloaded", "");
  box->answer = [](const std::string&) -> std::optional<bool> { return true; };
  Launch();
  Run();
  ASSERT_TRUE(Entered());
  EXPECT_EQ(UpVersion().Get("res"), 2);
  EXPECT_EQ(Read(up / "ver"), List(next));
  EXPECT_EQ(Read(up / "a.kiln3d"), "alpha-2");
}

TEST_F(VersionManagerTest, NetworkLostAndRegainedWhileDownloadingPausesAndResumes) {
  // Only the first file differs from the package, and at 200000 bytes it is what the client is
  // fetching when the network goes.
  const std::vector<File> next{{"a.kiln3d", std::string(200000, 'x')}, {"b.kiln3d", "bravo!"}};
  Tree(pkg, Version(1, 0, 1), files);
  Tree(cdn, Version(2, 0, 1), next);
  Write(up / "version", Version(1, 0, 1, 1));
  Write(up / "ver", List(files));
  box->answer = [](const std::string& body) -> std::optional<bool> {
    if (body == "919") return std::nullopt;  // nobody answers the loss dialog
    return true;
  };
  Launch();
  Run([&] { return vm->step() == Step::Downloading; });
  ASSERT_EQ(vm->step(), Step::Downloading);
  engine.application().SetInternetReachability(kiln::NetworkReachability::NotReachable);
  // One long frame of 0.6 s is enough for the controller to notice the changed reachability; an
  // ordinary frame advances just 1/30 s.
  Frame(0.6);
  EXPECT_FALSE(vm->downloader()->started());
  EXPECT_EQ(box->shown.back()[1], "919");
  EXPECT_TRUE(box->open);
  const int startsBefore = recorder.starts;
  engine.application().SetInternetReachability(
      kiln::NetworkReachability::ReachableViaLocalAreaNetwork);
  Frame(0.6);
  // The resumed download may already finish within that single frame, in which case the game has
  // started instead.
  EXPECT_TRUE(vm->downloader()->started() || Entered());
  Run();
  ASSERT_TRUE(Entered());
  EXPECT_EQ(recorder.starts, startsBefore);  // the check did not start over
  EXPECT_EQ(Read(up / "a.kiln3d"), next[0].content);
}

TEST_F(VersionManagerTest, DownloadFailingFiveTimesAsksTheUser) {
  const std::vector<File> next{{"a.kiln3d", "alpha-2"}, {"b.kiln3d", "bravo!"}};
  Tree(pkg, Version(1, 0, 1), files);
  Tree(cdn, Version(2, 0, 1), next);
  // Written after Tree so that it replaces the good file. Both contents are 7 bytes long, so a
  // length check passes and just the hash can reveal the difference.
  Write(cdn / "a.kiln3d", "corrupt");  // same length as listed, other bytes
  Write(up / "version", Version(1, 0, 1, 1));
  Write(up / "ver", List(files));
  box->answer = [](const std::string& body) -> std::optional<bool> {
    if (body == "916") return std::nullopt;
    return true;
  };
  Launch();
  // The box for 916 is never answered, so this condition ends the loop while the dialog is still
  // open.
  Run([&] { return !box->shown.empty() && box->shown.back()[1] == "916"; });
  ASSERT_FALSE(box->shown.empty());
  EXPECT_EQ(box->shown.back(), (std::array<std::string, 4>{"903", "916", "920", "905"}));
  EXPECT_FALSE(Entered());
  // The failed update must not be recorded: version and list still describe the old files, and a
  // later start will compare against those.
  EXPECT_EQ(UpVersion().Get("res"), 1);
  EXPECT_EQ(Read(up / "ver"), List(files));
}

}  // namespace
}  // namespace hearth::test
