// The asset runtime driven from Lua: a manifest shipped in its bundle and merged by
// InitManifest, an asynchronous text asset reaching a script callback, resource types from a
// script table, bundle requests, registry settings, and engine objects that die under a
// script's hands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hearth/assets/assets.h"
#include "hearth/assets/nrbf/writer.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_fixture.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/bundle_format.h"

namespace hearth {
namespace {

using resfw::Assets;
using ::testing::HasSubstr;

// Nineteen characters long. The first test compares both the text and the Lua length of the
// asset's bytes with this constant, so either check notices a terminator or a conversion added on
// the way.
constexpr const char* kHello = "hello from a bundle";
// The nested child lets the instantiation test show that the hierarchy came through: GetChild(0)
// of the new object must be named Weapon.
constexpr const char* kPrefab = R"({"name": "Hero", "children": [{"name": "Weapon"}]})";

// Fixture with two real bundle files on disk and a manifest in memory that describes them. A test
// brings the manifest into Assets in one of two ways: WriteManifestBundle followed by the script's
// InitManifest, which needs frames to finish, or OnLoadManifest(manifest_), which takes effect at
// once. Assets is reached through static calls, so the constructor sets the opener and both paths
// again for each test, including after a test whose script changed them.
class ScriptAssetsTest : public testing::ScriptTest {
 protected:
  // Write failures are checked with EXPECT rather than ASSERT because ASSERT returns from the
  // enclosing function with a value expression that a constructor does not allow. WriteFile yields
  // an optional error, so an empty result means success.
  ScriptAssetsTest() {
    resfw::Versions::Install({.bundleOpener = std::make_shared<resfw::EngineBundleOpener>()});
    Assets::basePath() = dir_.str();
    Assets::updatePath() = "";
    kiln::BundleWriter content;
    content.Add("Assets/Text/Hello.txt", kiln::AssetType::TextAsset, std::string_view(kHello));
    content.Add("Assets/Prefabs/Hero.prefab", kiln::AssetType::Prefab, std::string_view(kPrefab));
    EXPECT_FALSE(content.WriteFile(dir_.str() + "content.kiln3d").has_value());

    // Assets and bundles refer to each other by index. An asset entry holds its file name, the
    // index of its bundle and the index of its directory: Hero.prefab has bundle 0 and directory
    // 1, which gives Assets/Prefabs/Hero.prefab in content.kiln3d. Reordering dirs or bundles
    // means renumbering these entries.
    manifest_.dirs = {"Assets/Text", "Assets/Prefabs"};
    // The {1} in the first entry is its dependency list, again by index, so content.kiln3d depends
    // on shared.kiln3d. The dependency checks in the tests below rest on this one link.
    manifest_.bundles = {{"content.kiln3d", 0, {1}, 0, ""}, {"shared.kiln3d", 1, {}, 0, ""}};
    manifest_.assets = {{"Hello.txt", 0, 0}, {"Hero.prefab", 0, 1}};
    kiln::BundleWriter shared;
    shared.Add("Assets/Shared/Readme.txt", kiln::AssetType::TextAsset, std::string_view("x"));
    EXPECT_FALSE(shared.WriteFile(dir_.str() + "shared.kiln3d").has_value());
  }

  // Ships the manifest in its bundle, as a package does.
  void WriteManifestBundle() {
    // manifest_ is serialised when this method runs, so a test that wants a different manifest
    // must change it beforehand. The entry name and the file name both come from Assets, which
    // keeps them in step with the names the loader uses.
    kiln::BundleWriter w;
    w.Add(std::string(Assets::ManifestBin), kiln::AssetType::TextAsset,
          nrbf::WriteManifest(manifest_));
    ASSERT_FALSE(w.WriteFile(dir_.str() + std::string(Assets::ManifestAbName)).has_value());
  }

  // Runs frames until the condition holds. The condition is tested before each frame, so one that
  // is already true costs no frame. The default limit of 100 frames at 1/30 s is about 3.3 s of
  // engine time. The ASSERT leaves only this helper, so after a timeout the calling test carries
  // on with its next statement.
  template <class F>
  void FramesUntil(F done, int limit = 100) {
    for (int i = 0; i < limit && !done(); ++i) Frame(1.0 / 30);
    ASSERT_TRUE(done()) << "not done after " << limit << " frames";
  }

  // Runs code that must raise and returns the error text. The code is pasted into a function body
  // ahead of "end", so it may finish with a return statement, which is how a plain field read such
  // as "return held.text" becomes a valid chunk. tostring makes the result a string even when the
  // error value is not one.
  std::string ErrorOf(const std::string& code) {
    auto r =
        Lua().DoString("local ok, e = pcall(function() " + code + " end) return ok, tostring(e)");
    EXPECT_FALSE(r[0].AsBool()) << code;
    return r[1].AsString();
  }

  Manifest manifest_;
};

TEST_F(ScriptAssetsTest, ScriptLoadsATextAssetAsynchronouslyAndItsCallbackGetsTheAsset) {
  WriteManifestBundle();
  Lua().DoString("hearth.Assets.Instance:InitManifest(false)");
  // InitManifest finishes over later frames, and a known asset path becoming visible is the sign
  // that the merge is done. Loading before that point would ask for a path the tables do not hold
  // yet.
  FramesUntil([] { return Assets::CheckExistPath("Assets/Text/Hello.txt"); });
  EXPECT_EQ(Assets::GetAllDependencies("content.kiln3d").ToVector(),
            std::vector<std::string>{"shared.kiln3d"});

  // Baseline for the reference counts below. It is taken before any listener exists, so each
  // difference comes from the request's callbacks.
  const long refsBefore = Lua().LiveRefs();
  // The path is asked for as HELLO.txt while the manifest says Hello.txt; the guid is the
  // lower-case form, which is also the key the registry is searched with further down. The second
  // listener is kept in a local because RemoveListener needs the same function value that was
  // added. got and held are globals so that later chunks and the C++ side can read them.
  auto r = Lua().DoString(R"(
    req = hearth.Assets.LoadAsset("Assets/Text/HELLO.txt", kiln.AssetType.TextAsset, true)
    got = nil
    req:AddListener(function(r)
      got = {text = r.asset.text, bytes = #r.asset.bytes, state = r.loadState, same = r == req,
             err = r.error, progress = r.progress}
      held = r.asset
      r:Release()
    end)
    local dropped = function() got = "dropped listener ran" end
    req:AddListener(dropped)
    req:RemoveListener(dropped)
    return req.isDone, req.guid, req.name
  )");
  // No frame has run since the request was made, so an asynchronous load must still be pending
  // here.
  EXPECT_FALSE(r[0].AsBool());
  EXPECT_EQ(r[1].AsString(), "assets/text/hello.txt");
  EXPECT_EQ(Lua().LiveRefs(), refsBefore + 1) << "one listener kept, the removed one released";

  FramesUntil([&] { return !Lua().GetGlobal("got").IsNil(); });
  auto got = Lua().GetTable("got");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Get("text").AsString(), kHello);
  EXPECT_EQ(got->Get("bytes").AsInteger(), static_cast<std::int64_t>(std::strlen(kHello)));
  EXPECT_EQ(got->Get("state").AsInteger(), static_cast<int>(resfw::LoadState::Loaded));
  EXPECT_TRUE(got->Get("same").AsBool());
  EXPECT_EQ(got->Get("err").AsString(), "");
  EXPECT_EQ(got->Get("progress").AsNumber(), 1.0);
  // This handle is itself a live reference to the script table. Without the reset the comparison
  // below would count one too many.
  got.reset();
  // The callback ran once and was dropped with its Lua function; its Release gave the
  // script's reference back.
  EXPECT_EQ(Lua().LiveRefs(), refsBefore);
  auto& assets = Assets::requests().assets();
  ASSERT_TRUE(assets.Contains("assets/text/hello.txt"));
  // Release brings the count to zero but leaves the request registered; removing it is the
  // separate unload step that follows.
  EXPECT_EQ(assets.Find("assets/text/hello.txt")->refCount, 0);

  // Unloading the unused request unloads its bundle with the objects: the held asset is gone.
  Lua().DoString("hearth.Assets.Instance:UnloadUnusedAssetsNow()");
  // The global still holds the script's wrapper after the engine object has died, so the read has
  // to raise a Lua error.
  EXPECT_THAT(ErrorOf("return held.text"), HasSubstr("attempt to use a destroyed 'TextAsset'"));
  EXPECT_EQ(Lua().DoString("return req.loadState == hearth.LoadState.Unload")[0].AsBool(), true);
  EXPECT_TRUE(TakeErrors().size() >= 1);  // the two absent manifests are reported
}

TEST_F(ScriptAssetsTest, ScriptCallbackFailureIsLoggedAndTheNextCallbackStillRuns) {
  Assets::OnLoadManifest(manifest_);
  // The last argument false makes the load synchronous: both listeners have run by the time the
  // chunk ends, and no frame is needed before order is read.
  Lua().DoString(R"(
    order = {}
    local r = hearth.Assets.LoadAsset("Assets/Text/Hello.txt", kiln.AssetType.TextAsset, false)
    r:AddListener(function() error("boom") end)
    r:AddListener(function(req) order[#order + 1] = req.asset.name end)
  )");
  // The asset's name is the file name without its extension, Hello for Hello.txt.
  EXPECT_EQ(Lua().GetTable("order")->Get(1).AsString(), "Hello");
  auto errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("AsyncCallback error , "));
  EXPECT_THAT(errors[0], HasSubstr("boom"));
}

TEST_F(ScriptAssetsTest, InitResTypeDataTakesAScriptTable) {
  Assets::OnLoadManifest(manifest_);
  // Covers both accepted entry forms: a plain table with the type given by name, and a ResTypeData
  // object with the enum value. A load by type joins root, name and suffix, so type 7 with "Hello"
  // becomes "Assets/Text/" + "Hello" + ".txt", the path in the manifest.
  auto r = Lua().DoString(R"(
    local text = hearth.ResTypeData()
    text.root = "Assets/Text/"
    text.type = kiln.AssetType.TextAsset
    text.suffix = ".txt"
    local ok = hearth.Assets.InitResTypeData({
      [1] = {root = "Assets/Prefabs/", type = "Prefab", suffix = ".prefab"},
      [7] = text,
    })
    local hello = hearth.Assets.LoadAssetByResType(7, "Hello", false)
    local hero = hearth.Assets.LoadAssetByResType(1, "Hero", false)
    local go = kiln.GameObject.Instantiate(hero.asset, nil)
    return ok, hello.asset.text, go.name, go.transform:GetChild(0).name, text.type
  )");
  EXPECT_TRUE(r[0].AsBool());
  EXPECT_EQ(r[1].AsString(), kHello);
  EXPECT_EQ(r[2].AsString(), "Hero");
  EXPECT_EQ(r[3].AsString(), "Weapon");
  EXPECT_EQ(r[4].AsInteger(), static_cast<int>(kiln::AssetType::TextAsset));
  // A reference to the registry's own table, not a copy, so the later checks through it see what
  // the following script calls did or did not change.
  const auto& types = Assets::registry().resTypes();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types.at(1).root, "Assets/Prefabs/");
  EXPECT_EQ(types.at(1).type, kiln::AssetType::Prefab);
  EXPECT_EQ(types.at(7).suffix, ".txt");

  // Nothing to convert keeps the table.
  EXPECT_TRUE(Lua().DoString("return hearth.Assets.InitResTypeData({})")[0].AsBool());
  EXPECT_TRUE(Lua().DoString("return hearth.Assets.InitResTypeData(nil)")[0].AsBool());

  struct Case {
    const char* code;
    const char* error;
  };
  // Type 3 must still be unregistered while these run, since one case expects it to be unknown.
  // The successful SetResTypeData(3, ...) therefore comes after the loop.
  const Case bad[] = {
      {"hearth.Assets.InitResTypeData({[2] = {root = 'a', type = 99}})",
       "asset type expected, got number 99 for resource type 2"},
      {"hearth.Assets.InitResTypeData({[2] = {root = 'a', type = 'Movie'}})",
       "asset type expected, got 'Movie' for resource type 2"},
      {"hearth.Assets.InitResTypeData({[2] = {type = 'Prefab'}})",
       "root (string) expected for resource type 2, got nil"},
      {"hearth.Assets.InitResTypeData({ui = {root = 'a', type = 1}})",
       "resource type (int32 key) expected, got string"},
      {"hearth.Assets.InitResTypeData({[2] = 5})", "ResTypeData expected for resource type 2"},
      {"hearth.Assets.LoadAssetByResType(3, 'Hello', false)", "unknown resource type 3"},
      {"hearth.Assets.SetResTypeData(3, 'a', 0, '')", "asset type expected, got number 0"},
  };
  for (const Case& c : bad) EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.error)) << c.code;
  EXPECT_EQ(types.size(), 2u) << "a failed conversion changes nothing";

  // The suffix argument is left out and is stored as an empty string.
  Lua().DoString("hearth.Assets.SetResTypeData(3, 'Assets/Text/', 'TextAsset')");
  EXPECT_EQ(types.at(3).type, kiln::AssetType::TextAsset);
  EXPECT_EQ(types.at(3).suffix, "");
}

TEST_F(ScriptAssetsTest, BundleRequestsFromScripts) {
  Assets::OnLoadManifest(manifest_);
  // The values are gathered into a table before UnloadBundle, so they describe the bundle while
  // the script still holds both of its loads. bundle is a global because the next chunk needs the
  // same request.
  auto r = Lua().DoString(R"(
    local b = hearth.Assets.LoadBundle("content.kiln3d", false)
    local text = hearth.Assets.LoadBundleAsset(b, "Assets/Text/Hello.txt", "TextAsset")
    local again = hearth.Assets.LoadBundle("content.kiln3d", false)
    local results = {getmetatable(b), b.assetBundleName, b.guid, b.name, b.assetBundle:Contains("Hello.txt"),
                     text.text, again == b, b.isDone}
    bundle = b
    hearth.Assets.UnloadBundle(b)
    return table.unpack(results)
  )");
  EXPECT_EQ(r[0].AsString(), "BundleRequest");
  EXPECT_EQ(r[1].AsString(), "content.kiln3d");
  EXPECT_EQ(r[2].AsString(), "content.kiln3d");
  // guid is the bundle's bare name, while name is the full path under basePath.
  EXPECT_EQ(r[3].AsString(), dir_.str() + "content.kiln3d");
  EXPECT_TRUE(r[4].AsBool());
  EXPECT_EQ(r[5].AsString(), kHello);
  EXPECT_TRUE(r[6].AsBool());
  EXPECT_TRUE(r[7].AsBool());
  // Two LoadBundle calls return the same request and count 2; one UnloadBundle leaves 1. Loading
  // an asset out of the bundle adds nothing to the count.
  EXPECT_EQ(Assets::requests().bundles().Find("content.kiln3d")->refCount, 1);

  // UnloadBundleNow takes a request or a name. The first call unloads although the count is still
  // 1, so the second, by name, finds nothing and returns false, as does the unload of an asset
  // that was not loaded.
  auto now = Lua().DoString(R"(
    return hearth.Assets.UnloadBundleNow(bundle), hearth.Assets.UnloadBundleNow("content.kiln3d"),
           hearth.Assets.UnloadAssetNow("assets/text/none.txt"), bundle.loadState
  )");
  EXPECT_TRUE(now[0].AsBool());
  EXPECT_FALSE(now[1].AsBool());
  EXPECT_FALSE(now[2].AsBool());
  EXPECT_EQ(now[3].AsInteger(), static_cast<int>(resfw::LoadState::Unload));
  EXPECT_THAT(ErrorOf("hearth.Assets.UnloadAssetNow({})"), HasSubstr("name or request expected"));

  // A request made by a script is its own, known to no registry.
  auto made = Lua().DoString(R"(
    local b = hearth.BundleRequest()
    b.assetBundleName = "mine.kiln3d"
    return b.guid, b.isDone, b.assetBundle
  )");
  EXPECT_EQ(made[0].AsString(), "mine.kiln3d");
  EXPECT_FALSE(made[1].AsBool());
  EXPECT_TRUE(made[2].IsNil());
  EXPECT_THAT(ErrorOf("return hearth.AssetRequest()"),
              HasSubstr("'AssetRequest' has no constructor"));
}

TEST_F(ScriptAssetsTest, RegistrySettingsAndTablesAreSharedWithTheNativeSide) {
  Assets::OnLoadManifest(manifest_);
  // The old dependency is read before the table is assigned, because the assignment replaces all
  // entries instead of merging: content.kiln3d goes from one dependency to none and only ui.kiln3d
  // remains. The paths are sorted so that the checks do not depend on the order in which they are
  // listed.
  auto r = Lua().DoString(R"(
    local A = hearth.Assets
    A.basePath = "/pkg/"
    A.updatePath = "/data/"
    A.minFps, A.minOutFps, A.test_IsOpenLog, A.test_callOutTime = 20, 10, false, 0.5
    local deps = A._bundleToDependencies
    local before = deps["content.kiln3d"][1]
    A._bundleToDependencies = {["ui.kiln3d"] = {"atlas.kiln3d", "font.kiln3d"}}
    A.loadDelegate = function(path) return path end
    local paths = A.Instance:GetAllAssetPaths()
    table.sort(paths)
    return before, #A.GetAllDependencies("content.kiln3d"), A.GetAllDependencies("ui.kiln3d")[2],
           #A.nullArrStr, type(A.loadDelegate), paths[1], paths[2], A() == A.Instance,
           A.Instance.fps, A.CheckExistPath("ASSETS/TEXT/HELLO.TXT"), A.CheckExistPath("none")
  )");
  auto& s = Assets::registry();
  EXPECT_EQ(s.basePath(), "/pkg/");
  EXPECT_EQ(s.updatePath(), "/data/");
  // Scripts see minFps and minOutFps side by side on Assets, but on the native side the first
  // belongs to the unloader and the second to the registry.
  EXPECT_EQ(Assets::unloader().minFps, 20);
  EXPECT_EQ(s.minOutFps, 10);
  EXPECT_FALSE(s.test_IsOpenLog);
  // 0.5 has an exact binary form, so comparing the float for equality holds after the trip through
  // a Lua number.
  EXPECT_EQ(s.test_callOutTime, 0.5f);
  EXPECT_EQ(r[0].AsString(), "shared.kiln3d");
  EXPECT_EQ(r[1].AsInteger(), 0);
  EXPECT_EQ(r[2].AsString(), "font.kiln3d");
  EXPECT_EQ(s.manifestTables().DependencyEntryCount(), 1u);
  EXPECT_EQ(r[3].AsInteger(), 0);
  EXPECT_EQ(r[4].AsString(), "function");
  EXPECT_EQ(r[5].AsString(), "assets/prefabs/hero.prefab");
  EXPECT_EQ(r[6].AsString(), "assets/text/hello.txt");
  EXPECT_TRUE(r[7].AsBool());
  EXPECT_TRUE(r[8].IsNumber());
  EXPECT_TRUE(r[9].AsBool());
  EXPECT_FALSE(r[10].AsBool());

  EXPECT_THAT(ErrorOf("hearth.Assets.nullArrStr = {'x'}"),
              HasSubstr("Assets.nullArrStr stays empty"));
  // The inner list holds a table where a bundle name belongs; the message names the key, a, whose
  // list was being converted.
  EXPECT_THAT(ErrorOf("hearth.Assets._bundleToDependencies = {a = {{}}}"),
              HasSubstr("string expected, got table in the dependencies of a"));
  EXPECT_THAT(ErrorOf("hearth.Assets.Instance = nil"), HasSubstr("'Assets.Instance' is read-only"));
  // Dropping the delegate releases its function.
  const long refs = Lua().LiveRefs();
  // The count is compared straight after the assignment, so the reference must be given back by
  // the assignment itself and not by a later garbage collection.
  Lua().DoString("hearth.Assets.loadDelegate = nil");
  EXPECT_EQ(Lua().LiveRefs(), refs - 1);
}

TEST_F(ScriptAssetsTest, DestroyedEngineObjectsRaiseInsteadOfCrashing) {
  // root is a global so that the script's wrapper outlives the Destroy call below. A second Get
  // with the same name must return the same object.
  auto r = Lua().DoString(R"(
    root = hearth.PoolRoot.Get("Bullets")
    return hearth.PoolRoot.Get("Bullets") == root, root.parent.gameObject.name
  )");
  EXPECT_TRUE(r[0].AsBool());
  EXPECT_EQ(r[1].AsString(), "_PoolRootObj");
  Lua().DoString("hearth.PoolRoot.Destroy('Bullets')");
  // Both a plain value and a link to another object are read, since each access has to check that
  // the Transform is alive. Comparing the dead root with == further down does not raise; it just
  // yields false.
  EXPECT_THAT(ErrorOf("return root.childCount"),
              HasSubstr("attempt to use a destroyed 'Transform'"));
  EXPECT_THAT(ErrorOf("return root.gameObject"),
              HasSubstr("attempt to use a destroyed 'Transform'"));
  EXPECT_THAT(ErrorOf("return hearth.PoolRoot()"), HasSubstr("'PoolRoot' has no constructor"));
  // A new root of that name is a new object.
  EXPECT_FALSE(Lua().DoString("return hearth.PoolRoot.Get('Bullets') == root")[0].AsBool());
}

}  // namespace
}  // namespace hearth
