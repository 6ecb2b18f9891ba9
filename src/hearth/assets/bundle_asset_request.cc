/*
 * Loads one asset out of a bundle once that bundle and its dependencies are there. Queue collects
 * the bundle requests, Pending reports when they are done or one has failed, and the asset is then
 * looked up in the main bundle by its file name. The synchronous request does all this inside
 * Load, while the asynchronous ones advance through Update, which answers true as long as it wants
 * another call. Unload gives the collected references back.
 */
#include "hearth/assets/bundle_asset_request.h"

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"

namespace hearth::resfw {
namespace {

using Bundles = std::vector<std::shared_ptr<BundleRequest>>;

void Queue(const std::string& bundleName, bool async, std::int32_t priority,
           std::shared_ptr<BundleRequest>& main, Bundles& children) {
  main = Assets::LoadBundle(bundleName, async, priority);
  children.reserve(10);
  for (std::string_view dep : Assets::GetAllDependencies(bundleName))
    if (auto r = Assets::LoadBundleQueue(std::string(dep), async, priority, QUEUE_DEP))
      children.push_back(std::move(r));
}

// True while any bundle is pending; sets `error` to the first failure met.
bool Pending(const std::shared_ptr<BundleRequest>& main, const Bundles& children,
             std::string& error) {
  if (!main->isDone()) return true;
  if (!main->error().empty()) {
    error = main->error();
    return false;
  }
  for (const auto& c : children) {
    // Children are tested in order, so a failed one is noticed only after those before it are
    // done: the sequence done, pending, failed still answers true with no error set.
    if (!c->isDone()) return true;
    if (!c->error().empty()) {
      error = c->error();
      return false;
    }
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

float BundleStageProgress(const std::shared_ptr<BundleRequest>& main, const Bundles& children) {
  // main must not be null. With main at 1 and two dependencies at 0.5 and 0, the result is 1.5 / 3
  // = 0.5.
  float sum = main->progress();
  for (const auto& c : children) sum += c->progress();
  return sum / static_cast<float>(children.size() + 1);
}

void BundleAssetRequest::RequestBundles(bool async) {
  Queue(assetBundleName, async, loadPriority, bundleRequest, children);
}

bool BundleAssetRequest::WaitBundles() {
  if (!bundleRequest) return true;
  std::string error;
  // True covers both waiting and failure; the caller tells them apart through isDone().
  if (Pending(bundleRequest, children, error)) return true;
  if (!error.empty()) {
    OnError(std::move(error));
    return true;
  }
  return false;
}

void BundleAssetRequest::Load() {
  if (_loadState != LoadState::Init) return;
  RequestBundles(false);
  if (bundleRequest && bundleRequest->loadState() == LoadState::Loaded)
    if (auto b = bundleRequest->assetBundle())
      asset = b->LoadAsset(std::string(env::FileName(name)), assetType);
  // A missing main bundle, one that failed to load and an asset not found in it all end here.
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
    auto* a = dynamic_cast<kiln::Asset*>(asset.get());
    // A sprite under ui/textures is destroyed only when the bundle's location does not contain the
    // sprite's name: icon_a from a bundle named icon_a is left alone, from one named shared it is
    // destroyed. The test reads bundleRequest, so it must come before that reference is released.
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
  if (isDone()) return false;
  if (_loadState == LoadState::Init) return true;
  if (!op_) {
    if (WaitBundles()) return !isDone();
    auto bundle = bundleRequest->assetBundle();
    if (bundle) op_ = kiln::LoadAssetAsync(bundle, std::string(env::FileName(name)), assetType);
    if (!op_) {
      OnError("request == null:" + name);
      return false;
    }
  }
  // An operation that is already done is taken at once, so a request whose bundles are
  // loaded frees its executor after one step.
  if (op_->keepWaiting()) return true;
  asset = op_->asset();
  op_.reset();
  if (!asset) {
    OnError("BundleAssetRequestAsync asset == null:" + name);
    return false;
  }
  SetLoadState(LoadState::Loaded);
  return false;
}

float BundleAssetRequestAsync::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  // Bundles fill the first 0.3 and the asset operation the remaining 0.7: bundles averaging 0.5
  // give 0.15, an operation at 0.5 gives 0.65.
  if (op_) return op_->progress() * 0.7f + 0.3f;
  if (!bundleRequest) return 1;
  return BundleStageProgress(bundleRequest, children) * 0.3f;
}

void BundleAssetRequestAsync::Unload() {
  // The operation is dropped before the bundle it loads from is released.
  op_.reset();
  BundleAssetRequest::Unload();
}

void WebBundleAssetRequestAsync::Load() {
  if (_loadState != LoadState::Init) return;
  // This class has a bundle request's interface but holds a single asset; the bundle itself is
  // kept in webBundleRequest.
  Queue(assetBundleName, true, loadPriority, webBundleRequest, children);
  SetLoadState(LoadState::LoadAssetBundle);
}

bool WebBundleAssetRequestAsync::Update() {
  if (isDone()) return false;
  if (_loadState == LoadState::Init) return true;
  if (!op_) {
    if (!webBundleRequest) return true;
    std::string error;
    if (Pending(webBundleRequest, children, error)) return true;
    if (!error.empty()) {
      OnError(std::move(error));
      return false;
    }
    auto bundle = webBundleRequest->assetBundle();
    if (bundle) op_ = kiln::LoadAssetAsync(bundle, std::string(env::FileName(name)), assetType);
    if (!op_) {
      OnError("request == null:" + name);
      return false;
    }
  }
  if (op_->keepWaiting()) return true;
  // Completes even without a result: the holder sees a null asset.
  asset = op_->asset();
  op_.reset();
  SetLoadState(LoadState::Loaded);
  return false;
}

float WebBundleAssetRequestAsync::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  if (op_) return op_->progress() * 0.7f + 0.3f;
  if (!webBundleRequest) return 1;
  return BundleStageProgress(webBundleRequest, children);
}

void WebBundleAssetRequestAsync::Unload() {
  op_.reset();
  ReleaseAll(webBundleRequest, children);
  // With the asset cleared first, assetBundle() is null inside BundleRequest::Unload, which is
  // then left with no bundle to unload.
  asset.reset();
  BundleRequest::Unload();
}

}  // namespace hearth::resfw
