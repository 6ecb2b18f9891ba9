// The registry's tables: manifests merged from their bundles, lookups in any case, the data
// directory of a bundle, resource types.

#include <fstream>

#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/config/env_config.h"
#include "hearth/util/string_cache.h"

namespace hearth::test {
namespace {

using kiln::AssetType;

class RegistryTest : public AssetsTest {};

TEST_F(RegistryTest, InitializeKeepsGivenRootsAndLogsThem) {
  Assets::Initialize();
  EXPECT_TRUE(Logged("Initialize with: runtimeMode=True\nbasePath：" + base() +
                     "\nupdatePath=" + Assets::updatePath()));
}

TEST_F(RegistryTest, InitializeFillsEmptyRootsFromTheApplication) {
  // The engine keeps the clock's address and the Runtime is built on the engine, so declaration
  // order makes each outlive its user. The fixture has already filled both roots for its own
  // Runtime; the expected values hold only if this second one starts with empty roots. Both paths
  // are given without a closing slash and come back with one.
  kiln::ManualClock clock;
  kiln::Engine engine({.packageRoot = "/pkg/data",
                       .dataDirectory = "/save",
                       .clock = &clock,
                       .logToStderr = false});
  Runtime rt(engine);
  Assets::Initialize();
  EXPECT_EQ(Assets::basePath(), "/pkg/data/");
  EXPECT_EQ(Assets::updatePath(), "/save/");
}

TEST_F(RegistryTest, ManifestLoadedLaterDecidesAnAssetsBundle) {
  // All three manifests claim the same icon, each for its own bundle, so the lookup shows whose
  // entry survives. Art.txt is listed by one manifest alone and shows that a later merge adds to
  // the tables and does not replace them.
  ManifestBuilder art, un, main;
  art.Asset("Assets/UI/Icon.png", "art.kiln3d").Asset("Assets/Only/Art.txt", "art.kiln3d");
  un.Asset("Assets/UI/Icon.png", "un.kiln3d");
  main.Bundle("main.kiln3d", {"dep.kiln3d"}).Asset("Assets/UI/Icon.png", "main.kiln3d");
  WriteManifestBundle("artresmanifest.kiln3d", "Assets/ArtResManifest.bytes", art.manifest());
  WriteManifestBundle("unresmanifest.kiln3d", "Assets/UnResManifest.bytes", un.manifest());
  WriteManifestBundle("manifest.kiln3d", "Assets/Manifest.bytes", main.manifest());

  // InitManifest runs as a routine across frames. FramesUntil may stop at its limit, so the
  // assertion after it tells a stuck routine from a wrong merge result.
  auto routine = Registry()->StartRoutine(Assets::InitManifest(false));
  FramesUntil([&] { return !routine.running(); });
  ASSERT_FALSE(routine.running());

  std::string bundle;
  ASSERT_TRUE(Assets::GetAssetBundleName("assets/ui/icon.png", bundle));
  EXPECT_EQ(bundle, "main.kiln3d");
  ASSERT_TRUE(Assets::GetAssetBundleName("assets/only/art.txt", bundle));
  EXPECT_EQ(bundle, "art.kiln3d");
  EXPECT_EQ(Assets::GetAllDependencies("main.kiln3d").ToVector(),
            std::vector<std::string>{"dep.kiln3d"});
  // The manifest requests were dropped, and their unused bundles unloaded at the end.
  EXPECT_TRUE(Assets::requests().assets().empty());
  EXPECT_TRUE(Assets::requests().bundles().empty());
}

TEST_F(RegistryTest, MissingOrBrokenManifestIsLoggedAndTheOthersMerge) {
  // The three manifests fail or succeed in different ways: the art bundle is never written, so
  // opening it fails; the unres bundle opens but its text does not decode; the main one is good.
  // The asset check shows that neither failure stops the routine before the good manifest is
  // merged.
  ManifestBuilder main;
  main.Asset("Assets/A/x.txt", "a.kiln3d");
  WriteManifestBundle("manifest.kiln3d", "Assets/Manifest.bytes", main.manifest());
  WriteBundle("unresmanifest.kiln3d",
              {{"Assets/UnResManifest.bytes", AssetType::TextAsset, "not a stream"}});
  auto routine = Registry()->StartRoutine(Assets::InitManifest(false));
  FramesUntil([&] { return !routine.running(); });
  EXPECT_TRUE(Assets::CheckExistPath("Assets/A/X.TXT"));
  EXPECT_TRUE(
      Logged("LoadManifest Assets/ArtResManifest.bytes , error :unable to load "
             "assetBundle: " +
             base() + "artresmanifest.kiln3d"));
  // Only the start of the message is compared, because what follows "at byte" depends on where the
  // decoder gave up.
  bool brokenLogged = false;
  for (auto& l : logs_)
    brokenLogged |= l.starts_with("LoadManifest Assets/UnResManifest.bytes , error :at byte");
  EXPECT_TRUE(brokenLogged);
}

// Records the reset's steps, the last with the bundles still registered at that moment.
class RecordingReset final : public resfw::AssetReset {
 public:
  void ClearScripts() override { steps.push_back("scripts"); }
  void ClearOutlineMats() override { steps.push_back("outline"); }
  void UnloadShaderNow() override { steps.push_back("unloadShader"); }
  // The count places the unload among the steps: "preload:0" means that no bundle was registered
  // any more when shaders were preloaded, while a bundle still held would give "preload:1".
  void PreloadShader() override {
    steps.push_back("preload:" + std::to_string(Assets::requests().bundles().size()));
  }
  std::vector<std::string> steps;
};

// Only a reload with isRun resets: the installed steps around the unload of every request,
// and with none installed the unload alone. A held bundle shows whether the reset ran.
TEST_F(RegistryTest, InitManifestWithRunResetsEveryRequestInOrder) {
  struct Case {
    bool isRun;
    bool installed;
    std::vector<std::string> steps;
    LoadState held;
  };
  const std::vector<Case> cases = {
      {true, true, {"scripts", "outline", "unloadShader", "preload:0"}, LoadState::Unload},
      {true, false, {}, LoadState::Unload},
      {false, true, {}, LoadState::Loaded},
  };
  WriteBundle("held.kiln3d", {{"Assets/H/h.txt", AssetType::TextAsset, "h"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.isRun ? "run" : "no run") + (c.installed ? ", installed" : ""));
    // Created even when it is not installed: its steps then stay empty, which is what the second
    // case expects.
    auto reset = std::make_shared<RecordingReset>();
    Assets::InstallReset(c.installed ? reset : nullptr);
    // The load is finished on return, as no frame is stepped before isDone is asserted. The test
    // keeps the request without releasing it, so reaching Unload must come from the reset and not
    // from a dropped reference.
    auto held = Assets::LoadBundle("held.kiln3d", false);
    ASSERT_TRUE(held->isDone());
    auto routine = Registry()->StartRoutine(Assets::InitManifest(c.isRun));
    FramesUntil([&] { return !routine.running(); });
    EXPECT_EQ(reset->steps, c.steps);
    EXPECT_EQ(held->loadState(), c.held);
    // The case without a run ends with the bundle still loaded, so the tables are emptied before
    // another case could find it there. This has to follow the check of held's state, which the
    // clearing may change.
    Assets::ClearAllAssetsBundlesNow();
  }
}

TEST_F(RegistryTest, BadIndicesAreLoggedAndSkipped) {
  // Written by hand because ManifestBuilder can only produce indices that exist. With a single
  // bundle, 0 is the one valid index: 3 lies past the end, -1 before the start, and dependency 7
  // is dropped, leaving the bundle's list empty.
  Manifest m;
  m.dirs = {"Assets/D"};
  m.bundles = {{"b.kiln3d", 0, {7}, 0, ""}};
  m.assets = {{"ok.txt", 0, 0}, {"far.txt", 3, 0}, {"neg.txt", -1, 0}};
  Assets::OnLoadManifest(m);
  EXPECT_TRUE(Logged("Assets/D/far.txt bundle 3 not exist."));
  EXPECT_TRUE(Logged("Assets/D/neg.txt bundle -1 not exist."));
  EXPECT_EQ(Assets::GetAllAssetPaths().size(), 1u);
  EXPECT_TRUE(Assets::GetAllDependencies("b.kiln3d").empty());
}

TEST_F(RegistryTest, PathsCompareInLowerCase) {
  ManifestBuilder m;
  m.Asset("Assets/UI/Icon.PNG", "ui.kiln3d");
  Assets::OnLoadManifest(m.manifest());
  EXPECT_EQ(Assets::GetExistPath("ASSETS/ui/icon.png", true), "assets/ui/icon.png");
  EXPECT_TRUE(logs_.empty());
  // A missing path is logged but still returned in lower case, so the returned string alone does
  // not tell a caller whether the asset exists.
  EXPECT_EQ(Assets::GetExistPath("Assets/None.txt", true), "assets/none.txt");
  EXPECT_TRUE(Logged("Assets 找不到资源路径 assets/none.txt"));
  // Emptied so that the check below proves CheckExistPath silent for a missing path, unlike
  // GetExistPath just above.
  logs_.clear();
  EXPECT_FALSE(Assets::CheckExistPath("Assets/None.txt"));
  EXPECT_TRUE(Assets::CheckExistPath("assets/ui/ICON.png"));
  EXPECT_TRUE(logs_.empty());
  std::string bundle;
  // The tables are keyed in lower case, and neither this lookup nor GetBundlePath lowers its
  // argument. A caller with a mixed-case path has to convert it first, for example through
  // GetExistPath.
  EXPECT_FALSE(Assets::GetAssetBundleName("Assets/UI/Icon.PNG", bundle));  // as given
  EXPECT_EQ(Assets::GetBundlePath("assets/ui/icon.png"), "assets/ui/icon.png");
  EXPECT_EQ(Assets::GetBundlePath("Assets/UI/Icon.PNG"), std::nullopt);
  // A bundle no manifest lists has no dependencies, not an error.
  EXPECT_TRUE(Assets::GetAllDependencies("nobody.kiln3d").empty());
}

TEST_F(RegistryTest, DataPathCases) {
  fs::create_directories(dir_ / "update");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // first lookup.
  std::ofstream(dir_ / "update" / "there.kiln3d") << "x";
  auto config = std::make_shared<EnvConfig>();
  EnvConfig::SetInstance(config);
  // A copy, since the loop overwrites the update path itself.
  const std::string update = Assets::updatePath();

  struct Case {
    const char* what;
    bool downloadedInit;
    bool inList;
    int enableHDR;
    bool emptyUpdate;
    const char* bundle;
    bool expectUpdate;
  } cases[] = {
      {"file exists before the list is read", false, false, 0, false, "there.kiln3d", true},
      {"no file before the list is read", false, false, 0, false, "absent.kiln3d", false},
      {"list read and names it", true, true, 0, false, "absent.kiln3d", true},
      {"list read without it, file present", true, false, 0, false, "there.kiln3d", false},
      {"enableHDR keeps the package", false, false, 1, false, "there.kiln3d", false},
      {"empty update path", false, false, 0, true, "there.kiln3d", false},
  };
  // The version state, config and update path are shared by the cases, so each pass sets every one
  // of them again. Otherwise a name listed in the third case would still be there in the fourth,
  // which expects the base root although the file is present.
  for (const auto& c : cases) {
    auto& vs = resfw::Versions::state();
    vs.downloaded.isDownloadedInit = c.downloadedInit;
    vs.downloaded.names.clear();
    if (c.inList) vs.downloaded.names[c.bundle] = true;
    config->enableHDR = c.enableHDR;
    Assets::updatePath() = c.emptyUpdate ? "" : update;
    EXPECT_EQ(Assets::GetDataPath(c.bundle), c.expectUpdate ? update : base()) << c.what;
  }
  // The last case left the update path empty and the list unread, so here the CDN setting alone
  // decides the answer.
  config->loadAssetBundleFromCDN = true;
  config->resServerUrl = "http://cdn.example/";
  EXPECT_EQ(Assets::GetDataPath("there.kiln3d"), config->cdnUrl());
}

TEST_F(RegistryTest, ResourceTypePathsAreBuiltOnceAndCached) {
  // Has to come first: an empty conversion reports false only while the table is empty, and true
  // once type 3 is in it.
  EXPECT_FALSE(Assets::InitResTypeData({}));
  EXPECT_TRUE(Assets::InitResTypeData({{3, {"Assets/UI/", AssetType::Sprite, ".png"}}}));
  EXPECT_TRUE(Assets::InitResTypeData({}));  // an empty conversion keeps the table
  const std::string& p = Assets::GetResTypePath(3, "Icon");
  EXPECT_EQ(p, "Assets/UI/Icon.png");
  // Comparing addresses shows that the second call returns the stored string; an equal but rebuilt
  // one would fail. The same text is then found in StringCache under the pair of type and name.
  EXPECT_EQ(&Assets::GetResTypePath(3, "Icon"), &p);
  EXPECT_EQ(*StringCache::Instance().GetIntStrCache(3, "Icon"), "Assets/UI/Icon.png");
  EXPECT_THROW((void)Assets::GetResTypePath(9, "Icon"), std::out_of_range);
  // Adds a type on its own after the table was filled, while an unknown type such as 9 above
  // throws.
  Assets::SetResTypeData(4, "Sounds/", AssetType::AudioClip, ".ogg");
  EXPECT_EQ(Assets::GetResTypePath(4, "hit"), "Sounds/hit.ogg");
}

}  // namespace
}  // namespace hearth::test
