// Load requests: sharing and counting, callbacks, failures and their texts, progress.

#include <fstream>

#include "hearth/assets/bundle_asset_request.h"
#include "hearth/assets/load_async_call.h"
#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/config/env_config.h"

namespace hearth::test {
namespace {

using kiln::AssetType;
using resfw::BundleAssetRequestAsync;

// Each test starts from two bundles on disk and a manifest in which ui.kiln3d depends on
// dep.kiln3d. Two gaps are deliberate: Missing.txt is listed for ui.kiln3d but is not in it, and
// broken.kiln3d needs nofile.kiln3d, which has no file. Tests drive loads by running frames, then
// compare reference counts, states and exact error texts, so a changed message or count shows up
// here.
class RequestsTest : public AssetsTest {
 protected:
  RequestsTest() {
    WriteBundle("ui.kiln3d", {{"Assets/UI/Hello.txt", AssetType::TextAsset, "hello"},
                              {"Assets/UI/Bye.txt", AssetType::TextAsset, "bye"}});
    WriteBundle("dep.kiln3d", {{"Assets/Dep/d.txt", AssetType::TextAsset, "d"}});
    ManifestBuilder m;
    m.Bundle("ui.kiln3d", {"dep.kiln3d"})
        .Asset("Assets/UI/Hello.txt", "ui.kiln3d")
        .Asset("Assets/UI/Bye.txt", "ui.kiln3d")
        .Asset("Assets/UI/Missing.txt", "ui.kiln3d")
        .Asset("Assets/Broken/b.txt", "broken.kiln3d")
        .Bundle("broken.kiln3d", {"nofile.kiln3d"});
    Assets::OnLoadManifest(m.manifest());
    Registry();
  }
  std::string Text(const AssetRequest& r) {
    auto* t = dynamic_cast<const kiln::TextAsset*>(r.asset.get());
    return t ? t->text() : "<none>";
  }
};

TEST_F(RequestsTest, SamePathSharesOneRequestAndItsBundles) {
  auto a = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  // The path differs from the first only in case. Asset paths are matched in lower case, so this
  // joins the existing request and raises its count to 2.
  auto b = Assets::LoadAsset("assets/ui/HELLO.txt", AssetType::TextAsset, true);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  auto bye = Assets::LoadAsset("Assets/UI/Bye.txt", AssetType::TextAsset, true);
  FramesUntil([&] { return a->isDone() && bye->isDone(); });
  EXPECT_EQ(Text(*a), "hello");
  EXPECT_EQ(Text(*bye), "bye");
  auto& bundles = Assets::requests().bundles();
  // A bundle is counted once per asset request, not once per load call: Hello was loaded twice and
  // Bye once, yet the count is 2, not 3. The dependency is counted the same way, once for each
  // asset that needs it.
  EXPECT_EQ(bundles.Find("ui.kiln3d")->refCount, 2);
  EXPECT_EQ(bundles.Find("dep.kiln3d")->refCount, 2);

  // Two loads need two unloads. At zero the request is unused but stays registered with its asset,
  // so the next load gets the same object back, already done, and the count starts again at 1.
  Assets::UnloadAsset(a);
  Assets::UnloadAsset(b);
  EXPECT_TRUE(a->IsUnused());
  auto again = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  EXPECT_EQ(again, a);
  EXPECT_TRUE(again->isDone());
  EXPECT_EQ(again->refCount, 1);
}

TEST_F(RequestsTest, UnloadUnusedFreesAssetsThenTheirBundles) {
  auto a = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  FramesUntil([&] { return a->isDone(); });
  // Holding the bundle request here keeps the object alive after the registry drops it, so its
  // final state can still be read.
  auto bundle = Assets::requests().bundles().Find("ui.kiln3d");
  Assets::UnloadAsset(a);
  // One call is enough for both levels. Unloading the asset gives back its reference to the
  // bundle, and the bundle and its dependency are then unused and go in the same call.
  Assets::UnloadUnusedAssetsNow();
  EXPECT_EQ(a->loadState(), LoadState::Unload);
  EXPECT_EQ(bundle->loadState(), LoadState::Unload);
  EXPECT_TRUE(Assets::requests().assets().empty());
  EXPECT_TRUE(Assets::requests().bundles().empty());
  EXPECT_TRUE(Assets::requests().bundles().empty());
}

TEST_F(RequestsTest, SynchronousLoadCompletesInsideTheCall) {
  int calls = 0;
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
  // No frame has run since the load, so the whole chain of bundle, dependency and asset must have
  // been read inside LoadAsset.
  ASSERT_TRUE(r->isDone());
  EXPECT_EQ(Text(*r), "hello");
  r->AddListener([&](AssetRequest& q) {
    ++calls;
    EXPECT_EQ(&q, r.get());
  });
  EXPECT_EQ(calls, 1);  // a done synchronous request calls at once
  // The listener was called straight from AddListener and is not kept, so it cannot run a second
  // time from the dispatcher.
  EXPECT_FALSE(r->hasCallbacks());
}

TEST_F(RequestsTest, DoneAsynchronousRequestCallsBackOnTheDispatcher) {
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  FramesUntil([&] { return r->isDone(); });
  // One more frame after completion, so that the listener below is added to a request that has
  // been done for a while.
  Frame();
  int calls = 0;
  r->AddListener([&](AssetRequest&) { ++calls; });
  // With an asynchronous request the listener does not run inside AddListener, even though the
  // request is done. It runs in the next frame, so callers can rely on code after AddListener
  // running first.
  EXPECT_EQ(calls, 0);
  Frame();
  EXPECT_EQ(calls, 1);
}

TEST_F(RequestsTest, CallbacksRunInOrderAndFailuresAreLogged) {
  std::vector<int> order;
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  r->AddListener([&](AssetRequest&) { order.push_back(1); });
  // AddListener returns the handle that RemoveListener needs to take out this one listener and
  // leave the others in their order.
  auto removed = r->AddListener([&](AssetRequest&) { order.push_back(2); });
  // An exception from one callback is caught and logged, and the ones after it still run. That is
  // why 4 is expected in the order although this listener comes before it.
  r->AddListener([&](AssetRequest&) { throw std::runtime_error("boom"); });
  r->AddListener([&](AssetRequest&) { order.push_back(4); });
  EXPECT_TRUE(r->RemoveListener(removed));
  FramesUntil([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<int>{1, 4}));
  EXPECT_TRUE(Logged("AsyncCallback error , boom"));
}

TEST_F(RequestsTest, CallbackReleasingTheLastReferenceStopsTheRest) {
  std::vector<int> order;
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  r->AddListener([&](AssetRequest& q) {
    order.push_back(1);
    // The load gave the request its only reference, so this release takes the count from 1 to 0
    // while the callbacks are being run. The remaining ones are then dropped.
    q.Release();
  });
  r->AddListener([&](AssetRequest&) { order.push_back(2); });
  // A fixed number of frames is used because the second callback must not come, so there is no
  // condition to wait for.
  Frames(10);
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_TRUE(r->IsUnused());
}

TEST_F(RequestsTest, ReleasedBeforeItFinishesLosesItsCallbacksButLoads) {
  int calls = 0;
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  r->AddListener([&](AssetRequest&) { ++calls; });
  // Releasing the last reference drops the listeners at once but does not cancel the load. The
  // request still ends up done with its asset, and nobody is told.
  Assets::UnloadAsset(r);
  FramesUntil([&] { return r->isDone(); });
  Frames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Text(*r), "hello");
}

TEST_F(RequestsTest, DependencyErrorFailsEveryWaitingRequestWithTheSameText) {
  ManifestBuilder m;
  m.Bundle("other.kiln3d", {"nofile.kiln3d"}).Asset("Assets/Other/o.txt", "other.kiln3d");
  // broken.kiln3d gets a real file here, so the only thing that can fail is its dependency
  // nofile.kiln3d.
  WriteBundle("broken.kiln3d", {{"Assets/Broken/b.txt", AssetType::TextAsset, "b"}});
  WriteBundle("other.kiln3d", {{"Assets/Other/o.txt", AssetType::TextAsset, "o"}});
  // This manifest adds to the one from the fixture: Assets/Broken/b.txt is not in it, yet it still
  // resolves to broken.kiln3d below.
  Assets::OnLoadManifest(m.manifest());
  auto a = Assets::LoadAsset("Assets/Broken/b.txt", AssetType::TextAsset, true);
  auto b = Assets::LoadAsset("Assets/Other/o.txt", AssetType::TextAsset, true);
  FramesUntil([&] { return a->isDone() && b->isDone(); });
  const std::string text = "unable to load assetBundle: " + base() + "nofile.kiln3d";
  EXPECT_EQ(a->error(), text);
  EXPECT_EQ(b->error(), text);
  // Both assets wait on one shared request for the missing dependency, which is why their error
  // texts are identical. A failed bundle request keeps its references like a loaded one.
  EXPECT_EQ(Assets::requests().bundles().Find("nofile.kiln3d")->refCount, 2);
  EXPECT_TRUE(Logged("asset request error: assets/broken/b.txt , " + text));
}

TEST_F(RequestsTest, FailureTexts) {
  // The manifest does not know this path, so a plain request handles it and its text differs from
  // that of a bundle asset.
  auto plain = Assets::LoadAsset("Assets/Nowhere/x.txt", AssetType::TextAsset, false);
  EXPECT_EQ(plain->error(), "AssetRequest asset = nil: assets/nowhere/x.txt");
  auto missing = Assets::LoadAsset("Assets/UI/Missing.txt", AssetType::TextAsset, false);
  EXPECT_EQ(missing->error(), "BundleAssetRequest asset == null: assets/ui/missing.txt");
  // Neither the other asset type nor the asynchronous flag matters once a path is registered: the
  // caller gets the existing, failed request.
  auto missingAsync = Assets::LoadAsset("Assets/UI/Missing.txt", AssetType::Texture2D, true);
  EXPECT_EQ(missingAsync, missing);  // registered under the path already
  auto bundle = Assets::LoadBundle("nofile.kiln3d", false);
  EXPECT_EQ(bundle->error(), "BundleRequest failed. " + base() + "nofile.kiln3d");
  EXPECT_EQ(Assets::LoadAsset("", AssetType::TextAsset, true), nullptr);
  EXPECT_TRUE(Logged("invalid path "));
  EXPECT_EQ(Assets::LoadBundle("", true), nullptr);
  EXPECT_TRUE(Logged("assetBundleName == null"));
  EXPECT_EQ(Assets::LoadSceneAsync("", false), nullptr);
  EXPECT_EQ(Assets::LoadExternalAsset("", AssetType::TextAsset, 1), nullptr);
  // Three calls above were refused for an empty path, but the text is expected only twice. A null
  // result is therefore no proof that this message was logged.
  EXPECT_EQ(CountLogged("invalid path"), 2);
}

// An asset its bundle does not hold: from a local bundle the request fails; from a
// content-server bundle it completes with a null asset. Both are finished for their holders.
TEST_F(RequestsTest, AsynchronousAssetMissingFromItsBundle) {
  struct Case {
    bool fromCdn;
    std::string error;
  };
  const std::vector<Case> cases = {
      {false, "BundleAssetRequestAsync asset == null:assets/ui/missing.txt"},
      {true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromCdn ? "content server" : "local");
    auto config = std::make_shared<EnvConfig>();
    config->loadAssetBundleFromCDN = c.fromCdn;
    // A file URL to the bundle directory lets the content-server path run without a server.
    config->resServerUrl = "file://" + (dir_ / "base").string();
    EnvConfig::SetInstance(config);
    auto r = Assets::LoadAsset("Assets/UI/Missing.txt", AssetType::TextAsset, true);
    int heard = 0;
    r->AddListener([&](AssetRequest&) { ++heard; });
    // Waiting for the callback instead of isDone checks that listeners are told of a failure or a
    // null asset too.
    FramesUntil([&] { return heard > 0; });
    EXPECT_EQ(heard, 1);
    // A failed request also ends in the Loaded state. Only the error text tells the two cases
    // apart.
    EXPECT_EQ(r->loadState(), LoadState::Loaded);
    EXPECT_EQ(r->error(), c.error);
    EXPECT_EQ(r->asset, nullptr);
    EXPECT_EQ(r->progress(), 1.f);
    // The request must leave the registry before the next round. Otherwise the second case would
    // get the first one's request back, with its local error text.
    Assets::UnloadAsset(r);
    Assets::UnloadUnusedAssetsNow();
    EXPECT_TRUE(Assets::requests().bundles().empty());
  }
}

TEST_F(RequestsTest, SynchronousLoadOfABundleStillLoadingAsynchronouslyFails) {
  auto async = Assets::LoadBundle("ui.kiln3d", true);
  // No frame has run, so ui.kiln3d is registered but still loading. The synchronous load joins
  // that request and does not wait for it, finds no bundle to read from and fails as if the asset
  // were missing.
  auto sync = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
  EXPECT_EQ(sync->error(), "BundleAssetRequest asset == null: assets/ui/hello.txt");
}

TEST_F(RequestsTest, FailedRequestLogsItsErrorAgainWhenUnloaded) {
  auto plain = Assets::LoadAsset("Assets/Nowhere/x.txt", AssetType::TextAsset, false);
  const std::string line =
      "asset request error: assets/nowhere/x.txt , AssetRequest asset = nil: assets/nowhere/x.txt";
  EXPECT_EQ(CountLogged(line), 1);
  // Unloading logs the stored error once more and then clears it, so the count goes from 1 to 2
  // and the text is empty afterwards. The path is no longer registered, so unloading by path then
  // returns false.
  EXPECT_TRUE(Assets::UnloadAssetNow(plain));
  EXPECT_EQ(CountLogged(line), 2);
  EXPECT_TRUE(plain->error().empty());
  EXPECT_FALSE(Assets::UnloadAssetNow("assets/nowhere/x.txt"));
}

TEST_F(RequestsTest, ProgressOfAnAssetFollowsItsBundlesThenItsOperation) {
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, true);
  EXPECT_EQ(r->progress(), 0.f);
  Frame();  // executor: Load → bundles queued
  // The concrete type is needed to reach bundleRequest, which is set when an executor calls Load.
  auto* req = dynamic_cast<BundleAssetRequestAsync*>(r.get());
  ASSERT_NE(req, nullptr);
  ASSERT_NE(req->bundleRequest, nullptr);
  EXPECT_EQ(req->bundleRequest->progress(), 0.f);
  EXPECT_EQ(r->progress(), 0.f);
  FramesUntil([&] { return r->isDone(); });
  EXPECT_EQ(r->progress(), 1.f);
}

TEST_F(RequestsTest, ExternalPathsAreCaseSensitive) {
  // Unlike asset paths, external paths keep their case, since a URL may point to different files
  // by case alone. A and a are therefore two requests.
  auto a = Assets::LoadExternalAsset("file:///nowhere/A.txt", AssetType::TextAsset, 1);
  auto b = Assets::LoadExternalAsset("file:///nowhere/a.txt", AssetType::TextAsset, 1);
  EXPECT_NE(a, b);
  // A different last argument does not make a new request; the same path raises the count from 1
  // to 2.
  EXPECT_EQ(Assets::LoadExternalAsset("file:///nowhere/A.txt", AssetType::TextAsset, 0), a);
  EXPECT_EQ(a->refCount, 2);
}

TEST_F(RequestsTest, RequireHoldsOneReferencePerLiveObject) {
  auto r = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
  auto* holder = engine_.CreateGameObject("Holder");
  auto* other = engine_.CreateGameObject("Other");
  // Each object that requires the request adds a reference of its own: 1 from the load plus 2
  // objects makes 3.
  r->Require(holder);
  r->Require(other);
  EXPECT_TRUE(r->checkRequires());
  EXPECT_EQ(r->refCount, 3);
  r->Dequire(other);
  r->Dequire(other);  // not held any more: nothing
  // The first Dequire took the count to 2 and the second did nothing. This unload takes it to 1,
  // the reference held for holder.
  Assets::UnloadAsset(r);
  EXPECT_FALSE(r->IsUnused());
  // Destroying the object gives its reference back without a call to Dequire, so the count falls
  // to 0.
  engine_.DestroyImmediate(holder);
  EXPECT_TRUE(r->IsUnused());
  EXPECT_FALSE(r->checkRequires());
}

TEST_F(RequestsTest, UrlPathsAreFetchedThroughWebRequests) {
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the request reads it.
  std::ofstream(dir_ / "base" / "note.txt") << "from a file URL";
  auto r = Assets::LoadExternalAsset("file://" + base() + "note.txt", AssetType::TextAsset, 1);
  FramesUntil([&] { return r->isDone(); });
  EXPECT_TRUE(r->error().empty()) << r->error();
  EXPECT_EQ(r->text, "from a file URL");
  auto missing = Assets::LoadExternalAsset("file://" + base() + "none.txt", AssetType::Font, 1);
  FramesUntil([&] { return missing->isDone(); });
  EXPECT_FALSE(missing->error().empty());
}

TEST_F(RequestsTest, ContentServerBundlesAreSharedByTheirAssets) {
  auto config = std::make_shared<EnvConfig>();
  config->loadAssetBundleFromCDN = true;
  config->resServerUrl = "file://" + (dir_ / "base").string();
  EnvConfig::SetInstance(config);
  auto hello = Assets::LoadAsset("Assets/UI/Hello.txt", AssetType::TextAsset, false);
  auto bye = Assets::LoadAsset("Assets/UI/Bye.txt", AssetType::TextAsset, false);
  EXPECT_TRUE(hello->isAsync());  // content-server loads are always asynchronous
  EXPECT_EQ(hello->guid(), "assets/ui/hello.txt");
  FramesUntil([&] { return hello->isDone() && bye->isDone(); });
  ASSERT_TRUE(hello->error().empty()) << hello->error();
  EXPECT_EQ(Text(*hello), "hello");
  EXPECT_EQ(Text(*bye), "bye");
  // The registry key is the bare bundle name, while the request's own name is the full address it
  // is fetched from.
  auto web = Assets::requests().bundles().Find("ui.kiln3d");
  EXPECT_NE(dynamic_cast<resfw::WebBundleRequest*>(web.get()), nullptr);
  EXPECT_EQ(web->name, config->cdnUrl() + "ui.kiln3d");
  EXPECT_EQ(web->refCount, 2);
  // Unloading one asset gives back one of the two references. The bundle has to stay open until
  // the other asset lets go as well.
  Assets::UnloadAssetNow(hello);
  EXPECT_EQ(web->refCount, 1);
  EXPECT_NE(web->assetBundle(), nullptr);  // the shared bundle stays for the other asset
}

}  // namespace
}  // namespace hearth::test
