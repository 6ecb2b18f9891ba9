/*
 * Loads one asset out of a bundle once that bundle and its dependencies are there. Queue obtains
 * the bundle requests, each with a reference held here, and the unload methods give those
 * references back. The synchronous kind finishes inside Load; the asynchronous kinds only queue
 * their bundles there and leave the rest to AsyncAssetLoad::Step, called from Update, which polls
 * the bundles and then the asset operation. Load acts only in the Init state, so a second call
 * does nothing.
 */
#include "hearth/assets/bundle_asset_request.h"

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/runtime/result.h"

namespace hearth::resfw {
namespace {

using Bundles = std::vector<std::shared_ptr<BundleRequest>>;

void Queue(const std::string& bundleName, bool async, std::int32_t priority,
           std::shared_ptr<BundleRequest>& main, Bundles& children) {
  main = Assets::LoadBundle(bundleName, async, priority);
  children.reserve(10);
  // A dependency that yields no request, as an empty name does, is skipped and does not fail the
  // load.
  for (std::string_view dep : Assets::GetAllDependencies(bundleName))
    if (auto r = Assets::LoadBundleQueue(std::string(dep), async, priority, QUEUE_DEP))
      children.push_back(std::move(r));
}

// True while any bundle is pending, false once all are loaded; the first failure met is the
// error.
Result<bool> BundlesPending(const std::shared_ptr<BundleRequest>& main, const Bundles& children) {
  if (!main->isDone()) return true;
  if (!main->error().empty()) return Error{main->error()};
  // The order matters: a failed dependency stays hidden until those before it are done.
  for (const auto& c : children) {
    if (!c->isDone()) return true;
    if (!c->error().empty()) return Error{c->error()};
  }
  return false;
}

void ReleaseAll(std::shared_ptr<BundleRequest>& main, Bundles& children) {
  for (auto& c : children) c->Release();
  children.clear();
  if (main) main->Release();
  main.reset();
}

}  // namespace

// Needs a non-null main request. Main at 1 with two dependencies at 0.5 and 0 gives 1.5 / 3 = 0.5.
float BundleStageProgress(const std::shared_ptr<BundleRequest>& main, const Bundles& children) {
  float sum = main->progress();
  for (const auto& c : children) sum += c->progress();
  return sum / static_cast<float>(children.size() + 1);
}

bool AsyncAssetLoad::Step(AssetRequest& request, const std::shared_ptr<BundleRequest>& main,
                          const Bundles& children) {
  if (request.isDone()) return false;
  if (request.loadState() == LoadState::Init) return true;
  if (!op_) {
    if (!main) return true;
    Result<bool> pending = BundlesPending(main, children);
    if (!pending) {
      request.OnError(pending.error().message);
      return false;
    }
    if (*pending) return true;
    // The asset is asked for by file name, without its directories. If main holds no bundle, op_
    // stays empty and the check below fails the request.
    if (auto bundle = main->assetBundle())
      op_ =
          kiln::LoadAssetAsync(bundle, std::string(env::FileName(request.name)), request.assetType);
    if (!op_) {
      request.OnError("request == null:" + request.name);
      return false;
    }
  }
  // An operation that is already done is taken at once, so a request whose bundles are
  // loaded frees its executor after one step.
  if (op_->keepWaiting()) return true;
  request.asset = op_->asset();
  op_.reset();
  if (!request.asset && nullAsset_ == NullAsset::Fails) {
    request.OnError("BundleAssetRequestAsync asset == null:" + request.name);
    return false;
  }
  request.SetLoadState(LoadState::Loaded);
  return false;
}

float AsyncAssetLoad::progress(const AssetRequest& request,
                               const std::shared_ptr<BundleRequest>& main, const Bundles& children,
                               float bundleScale) const {
  if (request.isDone()) return 1;
  if (request.loadState() == LoadState::Init) return 0;
  // With a bundleScale of 0.3, bundles averaging 0.5 show 0.15 and an operation at 0.5 shows 0.65.
  if (op_) return op_->progress() * 0.7f + 0.3f;
  if (!main) return 1;
  return BundleStageProgress(main, children) * bundleScale;
}

void BundleAssetRequest::RequestBundles(bool async) {
  Queue(assetBundleName, async, loadPriority, bundleRequest, children);
}

void BundleAssetRequest::Load() {
  if (_loadState != LoadState::Init) return;
  RequestBundles(false);
  // LoadBundle can return a request that an asynchronous caller still has loading, so the state is
  // tested first. Dependency errors are not looked at here; only a missing asset fails the
  // request.
  if (bundleRequest && bundleRequest->loadState() == LoadState::Loaded)
    if (auto b = bundleRequest->assetBundle())
      asset = b->LoadAsset(std::string(env::FileName(name)), assetType);
  if (!asset) {
    OnError("BundleAssetRequest asset == null: " + name);
    return;
  }
  SetLoadState(LoadState::Loaded);
}

void BundleAssetRequest::Unload() {
  for (auto& c : children) c->Release();
  children.clear();
  if (asset) {
    // Destroys a sprite only if its path contains ui/textures and its own name does not occur in
    // the bundle's location: from ui/textures/common.ab, a sprite named star is destroyed and one
    // named common is not. The test reads the bundle request, which is why that is released
    // afterwards.
    auto* a = dynamic_cast<kiln::Asset*>(asset.get());
    if (a && assetType == kiln::AssetType::Sprite && bundleRequest &&
        name.find("ui/textures") != std::string::npos &&
        bundleRequest->name.find(a->name()) == std::string::npos)
      a->DestroyAsset();
    asset.reset();
  }
  if (bundleRequest) bundleRequest->Release();
  bundleRequest.reset();
  AssetRequest::Unload();
}

void BundleAssetRequestAsync::Load() {
  if (_loadState != LoadState::Init) return;
  RequestBundles(true);
  SetLoadState(LoadState::LoadAssetBundle);
}

bool BundleAssetRequestAsync::Update() {
  return load_.Step(*this, bundleRequest, children);
}

float BundleAssetRequestAsync::progress() const {
  return load_.progress(*this, bundleRequest, children, 0.3f);
}

void BundleAssetRequestAsync::Unload() {
  // The operation is dropped before the bundles it loads from are released.
  load_.Reset();
  BundleAssetRequest::Unload();
}

void WebBundleAssetRequestAsync::Load() {
  if (_loadState != LoadState::Init) return;
  Queue(assetBundleName, true, loadPriority, webBundleRequest, children);
  SetLoadState(LoadState::LoadAssetBundle);
}

bool WebBundleAssetRequestAsync::Update() {
  return load_.Step(*this, webBundleRequest, children);
}

float WebBundleAssetRequestAsync::progress() const {
  return load_.progress(*this, webBundleRequest, children, 1.f);
}

void WebBundleAssetRequestAsync::Unload() {
  load_.Reset();
  ReleaseAll(webBundleRequest, children);
  // With the asset cleared, the inherited unload finds no bundle to unload; the bundle belongs to
  // webBundleRequest, which other assets may share.
  asset.reset();
  BundleRequest::Unload();
}

}  // namespace hearth::resfw
