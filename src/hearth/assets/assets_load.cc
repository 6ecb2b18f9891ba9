/*
 * Turns asset paths, bundle names and scene paths into live requests and starts them. Asset and
 * bundle calls first look for a request registered under the same key and hand it back with one
 * more reference; otherwise they pick a request class, register the new request and either queue
 * it or load it on the spot. Scene and out-queue requests are created anew by each call. A
 * returned request carries one reference for the caller to release.
 */
#include <algorithm>

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/assets/bundle_asset_request.h"
#include "hearth/assets/load_queue.h"
#include "hearth/assets/web_asset_request.h"
#include "hearth/config/env_config.h"

namespace hearth::resfw {
namespace {

bool StartsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

// Without a config the answer is false, so bundle assets then take the local request kinds.
bool FromCdn() {
  auto config = EnvConfig::Instance();
  return config && config->loadAssetBundleFromCDN;
}

}  // namespace

std::shared_ptr<AssetRequest> Assets::LoadAsset(std::string_view path, kiln::AssetType type,
                                                bool isAsync, std::int32_t loadPriority) {
  return LoadAssetQueue(path, type, isAsync, loadPriority, QUEUE_ASSET);
}

// The table key is the path as GetExistPath resolves it, so raw paths that resolve alike share one
// request. References add up: two calls for one path need two releases.
std::shared_ptr<AssetRequest> Assets::LoadAssetQueue(std::string_view rawPath, kiln::AssetType type,
                                                     bool isAsync, std::int32_t loadPriority,
                                                     std::int32_t queueType) {
  if (rawPath.empty()) {
    const auto& traceback = hooks().traceback();
    env::Log().Error("invalid path " + (traceback ? traceback->Traceback() : std::string()));
    return nullptr;
  }
  std::string path = GetExistPath(rawPath, true);
  // A known request comes back as it is: its asset type stays, and a synchronous caller can get
  // one that is still loading. Only the priority field changes here; nothing is queued a second
  // time.
  if (auto known = requests().assets().Find(path)) {
    known->loadPriority = loadPriority;
    known->Retain();
    return known;
  }
  std::shared_ptr<AssetRequest> request;
  std::string bundle;
  // The bundle mapping is tried before the URL prefixes. With the CDN setting on, the request is
  // asynchronous even when isAsync is false, so callers must check isDone before they use the
  // asset.
  if (GetAssetBundleName(path, bundle)) {
    if (FromCdn())
      request = std::make_shared<WebBundleAssetRequestAsync>(bundle);
    else if (isAsync)
      request = std::make_shared<BundleAssetRequestAsync>(bundle);
    else
      request = std::make_shared<BundleAssetRequest>(bundle);
  } else if (StartsWithAny(path, {"http://", "https://", "file://", "ftp://", "jar:file://"})) {
    request = std::make_shared<WebAssetRequest>();
  } else if (isAsync) {
    request = std::make_shared<AssetRequestAsync>();
  } else {
    request = std::make_shared<AssetRequest>();
  }
  // The name must be set before registration, because the lookup above searches by it.
  request->name = std::move(path);
  request->assetType = type;
  AddAssetRequest(request, loadPriority, queueType);
  return request;
}

std::shared_ptr<AssetRequest> Assets::LoadAssetByResType(std::int32_t resType,
                                                         std::string_view resPath, bool isAsync,
                                                         std::int32_t loadPriority) {
  const std::string& path = GetResTypePath(resType, resPath);
  return LoadAssetQueue(path, registry().ResType(resType).type, isAsync, loadPriority, QUEUE_ASSET);
}

// Takes the path as given, with no GetExistPath and no bundle lookup, but shares the asset table
// with LoadAssetQueue, so each can return a request the other created.
std::shared_ptr<AssetRequest> Assets::LoadExternalAsset(const std::string& path,
                                                        kiln::AssetType type,
                                                        std::int32_t loadPriority) {
  if (path.empty()) {
    env::Log().Error("invalid path");
    return nullptr;
  }
  if (auto known = requests().assets().Find(path)) {
    known->loadPriority = loadPriority;
    known->Retain();
    return known;
  }
  auto request = std::make_shared<WebAssetRequest>();
  request->name = path;
  request->assetType = type;
  AddAssetRequest(request, loadPriority, QUEUE_ASSET);
  return request;
}

// Expects a named request whose key is free; it does not look for duplicates itself. The priority
// goes in first because a bundle asset's Load passes it on to its bundles. Registration comes
// before Load, so a request whose synchronous load fails is returned with its error and was still
// registered.
void Assets::AddAssetRequest(const std::shared_ptr<AssetRequest>& request,
                             std::int32_t loadPriority, std::int32_t queueType) {
  request->loadPriority = loadPriority;
  request->Retain();
  requests().assets().Add(request->guid(), request);
  if (request->isAsync())
    LoadCommon::QueueAddItem(queueType, request, loadPriority);
  else
    request->Load();
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(const std::string& assetBundleName, bool isAsync,
                                                  std::int32_t loadPriority) {
  return LoadBundleQueue(assetBundleName, isAsync, loadPriority, QUEUE_BUNDLE);
}

std::shared_ptr<BundleRequest> Assets::LoadBundleQueue(const std::string& assetBundleName,
                                                       bool isAsync, std::int32_t loadPriority,
                                                       std::int32_t queueType) {
  if (assetBundleName.empty()) {
    env::Log().Error("assetBundleName == null");
    return nullptr;
  }
  auto& bundles = requests().bundles();
  if (auto known = bundles.Find(assetBundleName)) {
    known->loadPriority = loadPriority;
    known->Retain();
    return known;
  }
  // The table key is the bundle name, not the location: with a data path of /data/ and the name
  // ui.ab, the key is ui.ab and the request's name is /data/ui.ab.
  std::string url = GetDataPath(assetBundleName) + assetBundleName;
  std::shared_ptr<BundleRequest> request;
  // A URL location wins over isAsync: WebBundleRequest reports itself asynchronous and is queued
  // below even for a synchronous call.
  if (StartsWithAny(url, {"http://", "https://", "file://", "ftp://"}))
    request = std::make_shared<WebBundleRequest>();
  else if (isAsync)
    request = std::make_shared<BundleRequestAsync>();
  else
    request = std::make_shared<BundleRequest>();
  request->name = std::move(url);
  request->assetBundleName = assetBundleName;
  request->loadPriority = loadPriority;
  request->Retain();
  bundles.Add(assetBundleName, request);
  if (request->isAsync())
    LoadCommon::QueueAddItem(queueType, request, loadPriority);
  else
    request->Load();
  return request;
}

std::shared_ptr<BundleRequest> Assets::LoadBundleType(const std::string& bundleName,
                                                      kiln::AssetType, std::int32_t loadPriority) {
  return LoadBundle(bundleName + std::string(Extension), false, loadPriority);
}

// Returns null while the bundle is not loaded. The asset is looked up by bare name, so
// a/b/icon.png asks for icon. No reference is added to the request.
std::shared_ptr<kiln::Asset> Assets::LoadBundleAsset(const std::shared_ptr<BundleRequest>& request,
                                                     std::string_view bundleName,
                                                     kiln::AssetType type) {
  if (!request) return nullptr;
  auto bundle = request->assetBundle();
  if (!bundle) return nullptr;
  return bundle->LoadAsset(env::FileNameWithoutExtension(bundleName), type);
}

std::shared_ptr<SceneAssetRequestAsync> Assets::LoadSceneAsync(std::string_view rawPath,
                                                               bool additive) {
  if (rawPath.empty()) {
    env::Log().Error("invalid path");
    return nullptr;
  }
  // The scene name comes from the raw path, not the resolved one: scenes/city.x gives city.
  std::string sceneName(env::FileNameWithoutExtension(rawPath));
  std::string path = GetExistPath(rawPath, true);
  auto request =
      std::make_shared<SceneAssetRequestAsync>(std::move(path), std::move(sceneName), additive);
  request->loadPriority = LOADPRIORITY_HEIGHT;
  request->Retain();
  requests().AddScene(request, additive);
  LoadCommon::QueueAddItem(QUEUE_SCENE, request, LOADPRIORITY_HEIGHT);
  return request;
}

std::shared_ptr<SceneAssetRequestAsync> Assets::LoadSceneByResType(std::int32_t resType,
                                                                   std::string_view resPath,
                                                                   bool additive) {
  return LoadSceneAsync(GetResTypePath(resType, resPath), additive);
}

// The request goes into no table, so a second call for the same path starts another one and the
// caller alone must see to its unloading.
std::shared_ptr<AssetRequest> Assets::LoadOutQueue(const std::string& path,
                                                   std::int32_t loadPriority) {
  auto request = std::make_shared<WebOutRequest>();
  request->name = path;
  request->loadPriority = loadPriority;
  request->Retain();
  LoadCommon::QueueAddItem(QUEUE_OUT, request, loadPriority);
  return request;
}

}  // namespace hearth::resfw
