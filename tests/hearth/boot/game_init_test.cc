/*
 * Drives the boot component from creation to its hand-over or failure, and checks the files,
 * settings and log lines each path leaves. A test lays out the package and data directories and
 * the central server's reply, starts the component and steps frames until it stops running. The
 * covered steps are sdkConfig, the exchange with the central server, version reconciliation,
 * first-install resources, the virtual disk and the manifest load. Most faults must be logged and
 * passed over, with StartUp still called once; a failed disk copy is the one that ends the boot.
 * Restarts are played by building a new engine on the same data directory.
 */
#include "hearth/boot/game_init.h"

#include <gmock/gmock.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "hearth/boot/app_facade.h"
#include "hearth/boot/boot_fixture.h"
#include "hearth/boot/package_copy.h"
#include "hearth/diag/bugly_manager.h"
#include "hearth/diag/out_log.h"
#include "hearth/diag/platform_services.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/vdisk.h"
#include "hearth/update/version_info.h"
#include "hearth/update/versions.h"

namespace hearth::testing {
namespace {

using resfw::HashUtility;
using resfw::Versions;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The file text of a version record with the given resource version; the "dll" entry is the same
// in all of them, so only "res" can affect a comparison.
std::string VersionText(std::int32_t res) {
  resfw::VersionInfo info;
  info.Set("res", res);
  info.Set("dll", 1);
  return resfw::VersionInfoText(info);
}

class GameInitTest : public BootTest {
 protected:
  // Values pointing at a central server that answers `reply`.
  GameInitValues Values(const std::string& reply = "{}") {
    GameInitValues v;
    // Starts a new server on each call, so a test that wants the same server for a second start
    // has to reuse the values it already has.
    v.config.centerServerUrl = StartCentral(reply);
    v.config.resServerUrl = "http://content.invalid/";
    v.config.uploadUrl = "http://upload.invalid";
    return v;
  }

  void MakeZip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& files) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (auto& [name, content] : files) {
      // libzip reads the buffers only when the archive is closed, so each needs a copy that lasts
      // until then. The final argument 1 of zip_source_buffer passes ownership, and libzip
      // releases it with free, hence malloc. The extra byte keeps the allocation from being
      // zero-sized for empty content.
      auto* copy = static_cast<char*>(std::malloc(content.size() + 1));
      std::memcpy(copy, content.data(), content.size());
      zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, content.size(), 1),
                   ZIP_FL_ENC_UTF_8);
    }
    // This is the call that writes the archive; until then the entries are only queued.
    zip_close(z);
  }

  // The packed initial resources: an index naming one bundle in pack 1, the 19 packs and the
  // per-version zip holding `sdkConfig`.
  void MakeInitialResources(const std::string& sdkConfig) {
    const std::string pack1 = HashUtility::GetHashName("1");
    // The text is built twice, once for its address and once for its length. Both temporaries live
    // until the end of the statement, so the span stays valid during the encryption.
    auto index = HashUtility::AESEncrypt(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(
            resfw::PackedIndexText({{"ui/main.kiln3d", pack1, 0, 16}}).data()),
        resfw::PackedIndexText({{"ui/main.kiln3d", pack1, 0, 16}}).size()));
    // Packaged files are stored under the hash of their logical name, so the tests have to go
    // through GetHashName to find any of them.
    Write(package / HashUtility::GetHashName("index"), std::string(index.begin(), index.end()));
    // Each pack's content names its number, which lets a test detect packs that were swapped.
    for (int n = 1; n <= 19; ++n)
      Write(package / HashUtility::GetHashName(std::to_string(n)), "pack " + std::to_string(n));
    MakeZip(package / HashUtility::GetHashName("need_rename2"),
            {{"sdkConfig.txt", sdkConfig}, {"notes.txt", "per version"}});
  }

  // Looks in the data directory, not the package, and counts how many of the 19 names exist: 0
  // means nothing was copied.
  int CopiedPacks() const {
    int n = 0;
    for (int i = 1; i <= 19; ++i)
      n += fs::exists(data / HashUtility::GetHashName(std::to_string(i)));
    return n;
  }
};

TEST_F(GameInitTest, CreationPublishesTheRecordAndForcesTheBundleSwitches) {
  GameInitValues v;
  v.config.version = "2.0";
  // No frame is stepped in this test, so all that is checked below has to happen while the
  // component is being created.
  GameInit* g = Boot(v);
  EXPECT_EQ(EnvConfig::Instance(), g->EnvConfig);
  EXPECT_EQ(EnvConfig::Instance()->version, "2.0");
  EXPECT_TRUE(g->EnvConfig->loadResFromAssetBundle);
  EXPECT_TRUE(g->EnvConfig->loadLuaFromAssetBundle);
  EXPECT_TRUE(engine->application().runInBackground());
  EXPECT_EQ(engine->application().sleepTimeout(), kiln::SleepTimeout::NeverSleep);
}

TEST_F(GameInitTest, SdkConfigIsCopiedAndReadBeforeTheExchange) {
  // The values are written before the boot and have to show up in the request, which proves that
  // the file is read before the exchange.
  Write(package / "sdkConfig.txt", "channel=ch1\npackage=42\notherParam=logo\n");
  // The escaped slashes are legal JSON, and the parsed URL must come out with plain ones.
  GameInit* g = Boot(Values(R"({"cdn_url":"http:\/\/cdn.example\/res\/"})"));
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(g->bootState(), GameInit::BootState::HandedOver);
  EXPECT_EQ(Read(data / "sdkConfig.txt"), Read(package / "sdkConfig.txt"));
  EXPECT_EQ(g->EnvConfig->channel, "ch1");
  EXPECT_EQ(g->EnvConfig->otherParam, "logo");
  // The request carries what the file said, and the empty version goes out as "1.5.0".
  EXPECT_THAT(central->lines(), ElementsAre("central: func=baseClientConfig package=42 v=1.5.0"));
  EXPECT_EQ(g->EnvConfig->resServerUrl, "http://cdn.example/res/");
  // The default checkVersion of false is what reaches StartUp.
  EXPECT_THAT(startUps, ElementsAre(false));
  EXPECT_THAT(manifestLoads, ElementsAre(false));
  EXPECT_EQ(shaderPreloads, 1);
  kiln::GameObject* audio = engine->Find("AudioManager");
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(audio->scene(), engine->Find("Boot")->scene());  // moved to the persistent scene
}

TEST_F(GameInitTest, AMissingSdkConfigIsLoggedWithItsUrlAndTheBootGoesOn) {
  GameInit* g = Boot(Values());
  ASSERT_TRUE(RunBoot(g));
  const std::string url = PackageUrl((package / "sdkConfig.txt").string());
  bool found = false;
  // The line must be informational, end with the URL and hold more than the URL, so that a reason
  // stands in front of it.
  for (auto& line : lines)
    found |= line.starts_with("I ") && line.ends_with(url) && line != "I " + url;
  EXPECT_TRUE(found) << ::testing::PrintToString(lines);
  // With no file to set it, the channel keeps its default, and that default is the one that means
  // no SDK.
  EXPECT_EQ(g->EnvConfig->channel, "nosdk");
  EXPECT_THAT(startUps, ElementsAre(false));
}

TEST_F(GameInitTest, AnArrayReplyChangesOnlyExtraParam) {
  // An array is valid JSON but has no members to apply, so the raw reply is kept and all other
  // settings stay.
  GameInitValues v = Values("[1,2]");
  v.config.checkVersion = true;
  // Remembered to show that the address in the record is still the one the test supplied.
  const std::string center = v.config.centerServerUrl;
  GameInit* g = Boot(v);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(g->EnvConfig->extraParam, "[1,2]");
  EXPECT_EQ(g->EnvConfig->centerServerUrl, center);
  EXPECT_TRUE(g->EnvConfig->isOpenBugly);
  EXPECT_THAT(startUps, ElementsAre(true));
}

TEST_F(GameInitTest, TheIsTsSwitchClearsBuglyAndTheUpdateCheckAndSkipsTheResourceSteps) {
  // A packaged version 3 with nothing installed would normally have the manifest copied, so its
  // absence below proves that the step was skipped.
  Write(package / "version", VersionText(3));
  Write(package / "manifest.kiln3d", "manifest");
  // The reply also asks for openBugly, to show that is_ts wins over it.
  GameInitValues v = Values(R"({"is_ts":1,"openBugly":1})");
  v.config.checkVersion = true;
  GameInit* g = Boot(v);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(g->EnvConfig->enableHDR, 1);
  EXPECT_FALSE(g->EnvConfig->isOpenBugly);
  EXPECT_FALSE(g->EnvConfig->checkVersion);
  EXPECT_FALSE(fs::exists(data / "manifest.kiln3d"));
  EXPECT_FALSE(fs::exists(data / "version.tmp"));
  EXPECT_THAT(startUps, ElementsAre(false));
}

TEST_F(GameInitTest, TheSignedExchangeIsUnwrapped) {
  GameInitValues v = Values(R"({"center_url":"http://c.example","is_ts":0})");
  // The flag is set before the request goes out, so the request itself is wrapped; the reply's
  // is_ts of 0 then turns it off for afterwards.
  v.config.enableHDR = 1;
  GameInit* g = Boot(v);
  ASSERT_TRUE(RunBoot(g));
  ASSERT_EQ(central->lines().size(), 1u);
  // The server marks a request it had to unwrap, so this text shows that the signed form was
  // really sent.
  EXPECT_THAT(central->lines()[0], HasSubstr(R"((unwrapped: {"func":"baseClientConfig")"));
  EXPECT_EQ(g->EnvConfig->centerServerUrl, "http://c.example");
  EXPECT_EQ(g->EnvConfig->enableHDR, 0);
}

TEST_F(GameInitTest, VersionReconciliationCopiesTheManifestOnlyWhenThePackageIsNewer) {
  // An empty optional means that the file is not written. The two trailing strings replace
  // generated files with raw text, for damaged records and for the update path's own version.
  struct Case {
    std::optional<int> packaged, installed;
    bool copied;
    std::string base{};     // version.base's own text instead of `installed`
    std::string updated{};  // the update path's "version"
  };
  // The packaged version must be strictly greater than what is installed. In the first row the
  // base is unreadable, the other file says res=5, and 3 > 5 fails, so nothing is copied; with
  // res=2 there, 3 > 2 copies. When neither file gives a version, the manifest is copied.
  const Case cases[] = {
      // A damaged version.base says nothing; the update path's version tells what is there.
      {3, std::nullopt, false, "garbage", "res=5\nupdateStep=1\n"},
      {3, std::nullopt, false, "", "res=3\n"},
      {3, std::nullopt, true, "res=\x01\x02", "res=2\n"},
      {3, std::nullopt, true, "garbage", ""},
      {3, std::nullopt, true},            // no version.base: always copied
      {3, 3, false},                      // equal: nothing to copy
      {3, 2, true},                       // package newer
      {3, 4, false},                      // installed newer
      {std::nullopt, 0, false},           // no package version: P = 0, the base wins
      {std::nullopt, std::nullopt, true}  // nothing at all: copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "packaged " << c.packaged.value_or(-1) << " installed "
                                      << c.installed.value_or(-1));
    // Both directories are emptied for each row, since a manifest left by the row before would
    // look like a copy. The package folder comes back with the first Write.
    fs::remove_all(package);
    fs::remove_all(data);
    fs::create_directories(data);
    Write(package / "manifest.kiln3d", "manifest bytes");
    if (c.packaged) Write(package / "version", VersionText(*c.packaged));
    if (c.installed) Write(data / "version.base", VersionText(*c.installed));
    // Runs for either string, so the row with an empty base text and an updated version gets an
    // empty version.base, which is a different case from having none.
    if (!c.updated.empty() || !c.base.empty()) Write(data / "version.base", c.base);
    if (!c.updated.empty()) Write(data / "version", c.updated);
    MakeEngine();
    startUps.clear();
    GameInit* g = Boot(Values());
    ASSERT_TRUE(RunBoot(g));
    EXPECT_EQ(fs::exists(data / "manifest.kiln3d"), c.copied);
    // The temporary version file has to be gone whether or not the manifest was copied.
    EXPECT_FALSE(fs::exists(data / "version.tmp"));
    EXPECT_THAT(startUps, ElementsAre(false));
  }
}

TEST_F(GameInitTest, FirstInstallCopiesThePacksOnceAndLaterStartsReadOnlyTheVersionDirectory) {
  MakeInitialResources("channel=first\n");
  // A decoy: with initial resources in use, the settings have to come from the unpacked zip,
  // giving "first" and not "package-root".
  Write(package / "sdkConfig.txt", "channel=package-root\n");
  GameInitValues values = Values();
  values.config.initGameRes = true;
  values.config.version = "1.2.0";
  GameInit* g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_TRUE(fs::exists(data / HashUtility::GetHashName("index")));
  EXPECT_EQ(CopiedPacks(), 19);
  EXPECT_EQ(Read(data / HashUtility::GetHashName("7")), "pack 7");
  // The index was decrypted and loaded in the same start that copied it, so lookups work without a
  // restart.
  ASSERT_TRUE(Versions::state().packed.Find("ui/main.kiln3d"));
  EXPECT_EQ(Versions::state().packed.Find("ui/main.kiln3d")->pack, HashUtility::GetHashName("1"));
  EXPECT_EQ(Read(data / "1.2.0" / "notes.txt"), "per version");
  // The archive is removed once unpacked, or it would take up space beside its own contents.
  EXPECT_FALSE(fs::exists(data / "1.2.0" / HashUtility::GetHashName("need_rename2")));
  EXPECT_FALSE(fs::exists(data / "sdkConfig.txt"));  // the package root's file is not used
  EXPECT_EQ(g->EnvConfig->channel, "first");
  EXPECT_THAT(startUps, ElementsAre(false));

  // Second start: nothing is copied again, only the version directory's file is read.
  for (int i = 1; i <= 19; ++i) fs::remove(data / HashUtility::GetHashName(std::to_string(i)));
  // A changed channel reveals where the value is read from: another unpacking would bring back
  // "first".
  Write(data / "1.2.0" / "sdkConfig.txt", "channel=second\n");
  // The data directory is kept while engine and runtime are new, so anything known afterwards was
  // read from disk again.
  MakeEngine();
  startUps.clear();
  // The same values still point at the server from the first start, which keeps running.
  g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  // The packs were deleted above, so a repeated copy would show. The index is still there, and it
  // alone marks the installation as done.
  EXPECT_EQ(CopiedPacks(), 0);
  EXPECT_EQ(g->EnvConfig->channel, "second");
  EXPECT_TRUE(fs::exists(data / "1.2.0" / "notes.txt"));
  // The index is loaded on later starts too, though nothing is copied.
  EXPECT_TRUE(Versions::state().packed.contains("ui/main.kiln3d"));
  EXPECT_THAT(startUps, ElementsAre(false));
}

// The update path itself is no per-version directory: without a version the zip still goes
// to one of its own, the one named after the version the client reports.
TEST_F(GameInitTest, AnEmptyVersionStillUnpacksThePerVersionZip) {
  MakeInitialResources("channel=first\n");
  GameInitValues values = Values();
  values.config.initGameRes = true;
  // An empty version cannot name a folder under the data directory, so "1.5.0" is used, the same
  // fallback the exchange sends.
  values.config.version = "";
  GameInit* g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(Read(data / "1.5.0" / "notes.txt"), "per version");
  EXPECT_EQ(g->EnvConfig->channel, "first");
}

// What a start cut while unpacking left beside the version directory is unpacked again whole.
TEST_F(GameInitTest, AHalfUnpackedVersionDirectoryIsUnpackedAgain) {
  MakeInitialResources("channel=whole\n");
  // Unpacking goes to a sibling folder with kAtomicSuffix that becomes the version directory once
  // complete. Creating just that folder is therefore the state of a start cut halfway, with "per"
  // as a truncated file.
  Write(data / ("1.2.0" + std::string(resfw::kAtomicSuffix)) / "notes.txt", "per");
  Write(data / ("1.2.0" + std::string(resfw::kAtomicSuffix)) / "stray.txt", "left over");
  GameInitValues values = Values();
  values.config.initGameRes = true;
  values.config.version = "1.2.0";
  GameInit* g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(Read(data / "1.2.0" / "notes.txt"), "per version");
  // The leftover is discarded and not merged into, otherwise files that are not in the archive
  // would survive.
  EXPECT_FALSE(fs::exists(data / "1.2.0" / "stray.txt"));
  EXPECT_FALSE(fs::exists(data / ("1.2.0" + std::string(resfw::kAtomicSuffix))));
  EXPECT_EQ(g->EnvConfig->channel, "whole");
}

TEST_F(GameInitTest, AnInterruptedFirstStartIsDecidedByTheIndexAlone) {
  MakeInitialResources("channel=x\n");
  // Only the index is in place, as if the start had stopped before any pack was copied.
  Write(data / HashUtility::GetHashName("index"),
        Read(package / HashUtility::GetHashName("index")));
  GameInitValues values = Values();
  values.config.initGameRes = true;
  values.config.version = "1";
  GameInit* g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  // All 19 packs are missing and still none is copied: the presence of the index settles it, with
  // no look at the packs themselves.
  EXPECT_EQ(CopiedPacks(), 0);
  EXPECT_EQ(g->bootState(), GameInit::BootState::HandedOver);
}

TEST_F(GameInitTest, ABrokenVersionArchiveIsLoggedAndTheBootGoesOn) {
  MakeInitialResources("channel=x\n");
  // Overwrites the good zip made just before, while index and packs stay intact, so the failure is
  // limited to this one step.
  Write(package / HashUtility::GetHashName("need_rename2"), "this is not a zip archive");
  GameInitValues values = Values();
  values.config.initGameRes = true;
  values.config.version = "3";
  GameInit* g = Boot(values);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(g->bootState(), GameInit::BootState::HandedOver);
  // This start's sdkConfig.txt exists only inside the archive, so when unpacking fails the default
  // channel remains.
  EXPECT_EQ(g->EnvConfig->channel, "nosdk");
  // The copied archive is removed even though it could not be opened.
  EXPECT_FALSE(fs::exists(data / "3" / HashUtility::GetHashName("need_rename2")));
  bool logged = false;
  for (auto& line : lines)
    logged |= line.starts_with("E UnZipFile error: ") &&
              line.find(HashUtility::GetHashName("need_rename2")) != std::string::npos;
  EXPECT_TRUE(logged) << ::testing::PrintToString(lines);
}

TEST_F(GameInitTest, TheWindowsPlayerNeverChecksVersionsNorUsesTheDisk) {
  // Replaces the Android engine from the constructor; it must happen before Boot, as the component
  // works with the engine it is created in.
  MakeEngine(kiln::RuntimePlatform::WindowsPlayer);
  GameInitValues v = Values();
  // All three switches are requested, so finding them off afterwards is the work of the platform
  // rule and not of the defaults.
  v.config.checkVersion = true;
  v.config.enableVFS = true;
  v.config.loadAssetBundleFromCDN = true;
  GameInit* g = Boot(v);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_FALSE(g->EnvConfig->checkVersion);
  EXPECT_FALSE(g->EnvConfig->enableVFS);
  EXPECT_FALSE(g->EnvConfig->loadAssetBundleFromCDN);
  EXPECT_EQ(g->bootState(), GameInit::BootState::HandedOver);  // no "res" copy was tried
  EXPECT_THAT(startUps, ElementsAre(false));
}

class GameInitDiskTest : public GameInitTest {
 protected:
  // The disk is built in its own folder and then copied to the target, so neither the package nor
  // the data directory holds the loose a.txt that could be mistaken for disk content.
  void MakeDisk(const fs::path& at) {
    const fs::path scratch = dir / "disk";
    Write(scratch / "a.txt", "hello");
    resfw::VDisk disk;
    // The name is the full path that Save writes to, so it has to be set before saving.
    disk.name = (scratch / "res").string();
    // The entry's length must match the bytes written above: "hello" is 5.
    disk.AddFile(resfw::VFile{.name = "a.txt", .len = 5, .hash = "3610a686"});
    disk.Save();
    fs::create_directories(at.parent_path());
    fs::copy_file(scratch / "res", at, fs::copy_options::overwrite_existing);
  }
  GameInitValues DiskValues() {
    GameInitValues v = Values();
    v.config.enableVFS = true;
    return v;
  }
};

TEST_F(GameInitDiskTest, AnInstalledDiskIsOpenedWithoutACopy) {
  // There is no disk in the package, so an attempted copy would fail the boot; reaching StartUp
  // shows that the installed one was used.
  MakeDisk(data / "res");
  GameInit* g = Boot(DiskValues());
  ASSERT_TRUE(RunBoot(g));
  // The open disk carries the path in the data directory, which is where later reads go.
  EXPECT_EQ(Versions::state().disk.name, (data / "res").string());
  EXPECT_NE(Versions::state().disk.GetFile("a.txt"), nullptr);
  EXPECT_THAT(startUps, ElementsAre(false));
}

TEST_F(GameInitDiskTest, ThePackagedDiskIsCopiedThenOpened) {
  MakeDisk(package / "res");
  GameInit* g = Boot(DiskValues());
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(Read(data / "res"), Read(package / "res"));
  // The copy is made under the ".part" name, so an interrupted one cannot be taken for an
  // installed disk.
  EXPECT_FALSE(fs::exists(data / "res.part"));
  EXPECT_NE(Versions::state().disk.GetFile("a.txt"), nullptr);
  EXPECT_THAT(manifestLoads, ElementsAre(false));
  EXPECT_THAT(startUps, ElementsAre(false));
}

TEST_F(GameInitDiskTest, AFailedDiskCopyEndsTheBootWithItsErrorAndNoHandOver) {
  // Neither directory holds a disk, so the copy has no source.
  GameInit* g = Boot(DiskValues());
  ASSERT_TRUE(RunBoot(g));
  EXPECT_EQ(g->bootState(), GameInit::BootState::Failed);
  EXPECT_FALSE(g->bootError().empty());
  EXPECT_TRUE(HasLine("E " + g->bootError())) << ::testing::PrintToString(lines);
  EXPECT_FALSE(fs::exists(data / "res"));
  // A failed copy leaves neither the final nor the partial file, so the next start finds nothing
  // it could mistake for a disk.
  EXPECT_FALSE(fs::exists(data / "res.part"));
  // The failure comes before the manifests are loaded, so neither hook has been called.
  EXPECT_TRUE(startUps.empty());
  EXPECT_TRUE(manifestLoads.empty());
}

TEST_F(GameInitTest, TheHandOverWaitsForTheManifests) {
  // Five frames leave time for an early hand-over to show; with 0 the manifests would finish at
  // once and the order could not be seen.
  manifestFrames = 5;
  GameInitValues v = Values();
  v.config.checkVersion = true;
  // Replaces the recording hook with one that checks the order at the moment of the call. It
  // repeats the push_back because the last check needs the record.
  bootHost->startUp = [this](bool checkVersion) {
    EXPECT_TRUE(manifestsDone);
    startUps.push_back(checkVersion);
  };
  GameInit* g = Boot(v);
  ASSERT_TRUE(RunBoot(g));
  EXPECT_THAT(startUps, ElementsAre(true));
}

TEST_F(GameInitTest, ACentralServerThatIsDownSlowOrGarbledNeverStopsTheBoot) {
  struct Case {
    const char* what;
    std::string reply;
    std::chrono::milliseconds delay;
    bool down;
  };
  // The rows cover no connection, a slow but usable reply, one later than the timeout, text that
  // is not JSON, a value of the wrong type and extreme nesting. The client's limit is set to 800
  // ms below, so 300 ms succeeds and 1,500 ms does not.
  const Case cases[] = {
      {"down", "{}", {}, true},
      {"slow", R"({"center_url":"http://late.example"})", std::chrono::milliseconds(300), false},
      {"stalled past the timeout", "{}", std::chrono::milliseconds(1500), false},
      {"not JSON", "<html>oops</html>", {}, false},
      {"is_ts not an integer", R"({"is_ts":"yes"})", {}, false},
      // Once a stack overflow on every start.
      {"nested 300,000 deep", std::string(300'000, '[') + std::string(300'000, ']'), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lines and start-ups are cleared along with the restart, otherwise a message from the row
    // before could satisfy this one.
    MakeEngine();
    startUps.clear();
    lines.clear();
    GameInitValues v;
    if (c.down) {
      v.config.centerServerUrl = "http://127.0.0.1:1";
    } else {
      // StartCentral replaces the server object, so the running one is stopped first.
      if (server) server->Stop();
      v.config.centerServerUrl = StartCentral(c.reply, c.delay);
    }
    auto* go = engine->CreateGameObject("Boot");
    GameInit* g = go->AddComponent<GameInit>(v, bootHost);
    // Set after creation and before the first frame, so it is in place when the exchange begins;
    // it keeps the stalled row short.
    g->clientConfigTimeout = std::chrono::milliseconds(800);
    ASSERT_TRUE(RunBoot(g));
    EXPECT_EQ(g->bootState(), GameInit::BootState::HandedOver);
    EXPECT_THAT(startUps, ElementsAre(false));
    // The string "yes" is ignored and not turned into 1, so the flag keeps its 0.
    EXPECT_EQ(g->EnvConfig->enableHDR, 0);
    // A late reply inside the limit still has to be applied, not just tolerated.
    if (c.delay.count() == 300) {
      EXPECT_EQ(g->EnvConfig->centerServerUrl, "http://late.example");
    }
    // The parser gives up at a fixed depth: the error is reported at offset 1000 of a
    // 600,000-character reply, so stack use does not grow with the input.
    if (c.reply.starts_with("[[[")) {
      bool logged = false;
      for (auto& line : lines)
        logged |= line.starts_with(
            "E Get Client Data Error!!!reply is not JSON (nesting too deep (offset 1000))");
      EXPECT_TRUE(logged);
    }
    // Covers just the two rows in which no reply arrives in time; 300 is not above 800, so the
    // slow row is left out.
    if (c.down || c.delay.count() > 800) {
      bool logged = false;
      for (auto& line : lines) logged |= line.starts_with("E Get Client Data Error!!!");
      EXPECT_TRUE(logged);
    }
  }
}

TEST_F(GameInitTest, BuglyInitStartsCrashReportingFromTheRecord) {
  auto bridge = std::make_shared<kiln::RecordingJavaBridge>();
  // A recording bridge takes the place of the Java side, so the exact class, method and argument
  // text can be compared.
  Platform().bridge = bridge;
  GameInitValues v;
  v.config.channel = "store";
  v.config.package = 12;
  // The surrounding spaces and tab have to be gone from the AppId that is sent.
  v.config.buglyAndroidId = "  0a1b2c3d4e\t";
  auto* g = engine->CreateGameObject("Boot")->AddComponent<GameInit>(v, bootHost);
  // Called directly with no frame stepped, so the calls recorded come from this method alone and
  // not from a running boot.
  g->BuglyInit();
  using Call = kiln::RecordingJavaBridge::Call;
  const std::string cls(BuglyManager::BUGLY_UTILS_CLASS);
  // The package number goes out as the channel text "12", and the user id joins channel and
  // package as "store+12". Init has to come before setUserId.
  EXPECT_THAT(bridge->calls,
              ElementsAre(Call{cls,
                               "Init",
                               {std::string(R"({"AppChannel":"12","EnableCatchAnrTrace":0,)"
                                            R"("EnableRecordAnrMainStack":1,"AppId":"0a1b2c3d4e",)"
                                            R"("isDebug":0,"AppReportDelay":0})")}},
                          Call{cls, "setUserId", {std::string("store+12")}}));

  // Initialised once for the process; a blank id or the switch off start nothing.
  bridge->calls.clear();
  // The first call after the clear repeats only setUserId, since Init already ran.
  g->BuglyInit();
  g->EnvConfig->buglyAndroidId = " \t ";
  g->BuglyInit();
  g->EnvConfig->buglyAndroidId = "0a1b2c3d4e";
  g->EnvConfig->isOpenBugly = false;
  g->BuglyInit();
  // Of the three calls only the first reaches the bridge: the blank id stops the second and the
  // switch stops the third, before any user id is sent.
  EXPECT_THAT(bridge->calls, ElementsAre(Call{cls, "setUserId", {std::string("store+12")}}));
}

TEST_F(GameInitTest, BuglyInitWithoutABridgeLogsEachFailedCallAndGoesOn) {
  GameInitValues v;
  v.config.buglyAndroidId = "0a1b2c3d4e";
  auto* g = engine->CreateGameObject("Boot")->AddComponent<GameInit>(v, bootHost);
  // No bridge is set in this test, so the Java call fails and is reported as a log line instead of
  // stopping the caller.
  g->BuglyInit();
  EXPECT_TRUE(
      HasLine("E KilnToBuglySdkMsg_Android Error ,methodName:Init , error msg:no Java "
              "bridge on this platform"));
  // Counts as initialised although Init failed: the flag records the attempt, not its success.
  EXPECT_TRUE(BuglyManager::Instance().IsInitialized());
}

TEST_F(GameInitTest, OutLogEnableSetsTheSwitchAndTheConsole) {
  // The upper-case spelling must be read as false.
  Write(package / "sdkConfig.txt", "isDebug=FALSE\n");
  GameInit* g = Boot(Values());
  ASSERT_TRUE(RunBoot(g));
  EXPECT_FALSE(g->EnvConfig->isDebug);
  EXPECT_EQ(g->GetComponent<OutLog>(), nullptr);
  // One call changes two things together: the flag in the record and the console component on the
  // same object.
  g->OutLogEnable(true);
  EXPECT_TRUE(g->EnvConfig->isDebug);
  ASSERT_NE(g->GetComponent<OutLog>(), nullptr);
  // A frame must pass before logging so that the new component is running and listening.
  engine->Step();
  engine->log().Error("boom");
  EXPECT_EQ(OutLog::mLines().size(), 1u);
  g->OutLogEnable(false);
  // Removal takes effect with the next frame, so the component is looked up only after this step.
  engine->Step();
  EXPECT_EQ(g->GetComponent<OutLog>(), nullptr);
  EXPECT_TRUE(OutLog::mLines().empty());
  // Logged after removal to show that the console no longer listens; a remaining subscription
  // would add a line to the shared list.
  engine->log().Error("after");
  EXPECT_TRUE(OutLog::mLines().empty());
}

}  // namespace
}  // namespace hearth::testing
