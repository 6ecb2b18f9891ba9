/*
 * Opens or downloads bundles and keeps the result as the request's asset. The kinds differ in how
 * they obtain the bundle, but they all finish through SetBundle, which also offers its scenes to
 * the engine, and unload through BundleRequest::Unload, which withdraws them. The asynchronous
 * kinds start their work in Load and are moved on by Update, which returns true while it wants
 * another call. Failures end the request through OnError.
 */
#include "hearth/assets/bundle_request.h"

#include <exception>

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/decode_limits.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {
namespace {

// Store failures (no opener, a pack that cannot give the image) end as "no bundle".
template <class F>
auto Guarded(const std::string& name, F&& f) -> decltype(f()) {
  // Turns an exception into a logged null, so callers treat a thrown failure like an empty result.
  // Only types derived from std::exception are caught.
  try {
    return f();
  } catch (const std::exception& e) {
    env::Log().Error("bundle " + name + ": " + e.what());
    return nullptr;
  }
}

}  // namespace

void BundleRequest::SetBundle(std::shared_ptr<Bundle> handle,
                              std::shared_ptr<kiln::AssetBundle> bundle) {
  handle_ = std::move(handle);
  asset = bundle;
  kiln::Engine* engine = env::Engine();
  // The asset is already kept at this point; without an engine or streamed scenes there is just
  // nothing to register.
  if (!bundle || !engine || !bundle->isStreamedSceneAssetBundle()) return;
  auto registry = Assets::componentRegistry();
  for (const auto& e : bundle->entries()) {
    if (e.type != kiln::AssetType::Scene) continue;
    auto tree = bundle->LoadAsset<kiln::TreeAsset>(e.path, kiln::AssetType::Scene);
    if (!tree) continue;
    std::string sceneName(env::FileNameWithoutExtension(e.path));
    kiln::RegisterSceneAsset(*engine, registry, sceneName, tree);
    // Remembered so that Unload withdraws the names registered here and no others.
    scenes_.push_back(std::move(sceneName));
  }
}

void BundleRequest::Load() {
  if (_loadState != LoadState::Init) return;
  auto handle = Guarded(name, [&] { return Versions::LoadAssetBundleFromFile(name); });
  auto bundle = AssetBundleOf(handle);
  if (!bundle) {
    (void)Versions::ReportUnloadable(name);
    OnError("BundleRequest failed. " + name);
    return;
  }
  SetBundle(std::move(handle), std::move(bundle));
  SetLoadState(LoadState::Loaded);
}

void BundleRequest::Unload() {
  // The scene sources go first, while the bundle they came from is still loaded.
  if (auto* engine = env::Engine())
    for (const auto& s : scenes_) engine->scenes().UnregisterSceneSource(s);
  scenes_.clear();
  if (auto b = assetBundle()) b->Unload(true);
  handle_.reset();
  AssetRequest::Unload();
}

void BundleRequestAsync::Load() {
  if (_loadState != LoadState::Init) return;
  if (Versions::IsNeedDownload(assetBundleName)) {
    // The download is asked for by bundle name, not by full location. The file is opened later,
    // from Update, once this request is done.
    _outRequest = Assets::LoadOutQueue(assetBundleName, LOADPRIORITY_HEIGHT);
    SetLoadState(LoadState::LodOut);
    return;
  }
  StartFileLoad();
}

void BundleRequestAsync::StartFileLoad() {
  op_ = Guarded(name, [&] { return Versions::LoadAssetBundleFromFileAsync(name); });
  if (!op_) {
    (void)Versions::ReportUnloadable(name);
    OnError("BundleRequestAsync failed." + name);
    return;
  }
  SetLoadState(LoadState::LoadAsset);
}

bool BundleRequestAsync::Update() {
  if (isDone()) return false;
  if (_loadState == LoadState::LodOut) {
    if (_outRequest && !_outRequest->isDone()) return true;
    if (_outRequest) _outRequest->UnloadNow();
    _outRequest.reset();
    // The location is worked out anew, since the data path may differ after the download. A
    // download that ended in an error is not singled out: the file open decides the outcome.
    name = Assets::GetDataPath(assetBundleName) + assetBundleName;
    StartFileLoad();
    // StartFileLoad may have failed at once, which completes the request; otherwise polling of the
    // operation begins with the next call.
    return !isDone();
  }
  if (_loadState != LoadState::LoadAsset || !op_) return true;
  if (!op_->isDone()) return true;
  auto handle = op_->bundle();
  auto bundle = AssetBundleOf(handle);
  if (!bundle) {
    op_.reset();
    (void)Versions::ReportUnloadable(name);
    OnError("unable to load assetBundle: " + name);
    return false;
  }
  SetBundle(std::move(handle), std::move(bundle));
  SetLoadState(LoadState::Loaded);
  return false;
}

float BundleRequestAsync::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  // A download at 0.5 shows 0.15 and a file load at 0.5 shows 0.65. Without a download the file
  // load starts from 0.3.
  if (_loadState == LoadState::LodOut && _outRequest) return _outRequest->progress() * 0.3f;
  if (_loadState == LoadState::LoadAsset && op_) return op_->progress() * 0.7f + 0.3f;
  return 1;
}

void BundleRequestAsync::Unload() {
  // LoadOutQueue registers its request in no table, so this holder unloads it directly.
  if (_outRequest) _outRequest->UnloadNow();
  _outRequest.reset();
  op_.reset();
  BundleRequest::Unload();
}

WebBundleRequest::~WebBundleRequest() = default;

void WebBundleRequest::Load() {
  if (_loadState != LoadState::Init) return;
  request_ = kiln::WebRequest::Get(name);
  request_->Send(WebPump::Requests());
  SetLoadState(LoadState::LoadAssetBundle);
}

bool WebBundleRequest::Update() {
  if (isDone()) return false;
  if (_loadState == LoadState::Init) return true;
  if (!request_) {
    OnError("request == null:" + name);
    return false;
  }
  // Errors are tested before completion, so a failed transfer does not reach the parsing below.
  if (!request_->error().empty()) {
    std::string text = request_->error() + "网络问题或文件缺失" + request_->url();
    env::Log().Error(text);
    OnError(std::move(text));
    return false;
  }
  if (!request_->isDone()) return true;
  auto data = request_->downloadHandler() ? request_->downloadHandler()->data()
                                          : std::span<const std::uint8_t>{};
  std::string error;
  auto bundle = kiln::AssetBundle::LoadFromMemory({data.begin(), data.end()}, error);
  if (!bundle) {
    std::string text = name + " AB包为空";
    env::Log().Error(text);
    OnError(std::move(text));
    return false;
  }
  // The limits must be in place before SetBundle, which may load scene trees from the bundle
  // straight away. The null handle passed there means that no version store view goes with a
  // downloaded bundle.
  bundle->SetDecodeLimits(resfw::CurrentDecodeLimits());
  SetBundle(nullptr, std::move(bundle));
  SetLoadState(LoadState::Loaded);
  return false;
}

float WebBundleRequest::progress() const {
  if (isDone()) return 1;
  if (_loadState == LoadState::Init) return 0;
  if (!request_) return 1;
  return request_->progress();
}

void WebBundleRequest::Unload() {
  request_.reset();
  BundleRequest::Unload();
}

}  // namespace hearth::resfw
