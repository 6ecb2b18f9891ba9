/*
 * Rebuilds the registry's manifest data from manifests stored as text assets in bundles.
 * InitManifest clears the old data, requests two manifests, or three in runtime mode, then decodes
 * and merges them as they complete, at most one per frame. One that fails is logged and skipped
 * while the others still count. With isRun set, it goes on to reset scripts and shaders and to
 * clear the live requests.
 */
#include <algorithm>

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/assets/bundle_asset_request.h"
#include "hearth/assets/nrbf/manifest_decoder.h"
#include "hearth/config/env_config.h"
#include "kiln/bundle/assets.h"

namespace hearth::resfw {

void Assets::ClearManifestData() {
  registry().ClearManifests();
}

kiln::Routine Assets::InitManifest(bool isRun) {
  ClearManifestData();
  UnloadUnusedAssetsNow();
  std::vector<std::shared_ptr<AssetRequest>> pending;
  pending.push_back(
      LoadManifest(std::string(ArtResManifestBin), std::string(ArtResManifestAbName)));
  pending.push_back(LoadManifest(std::string(UnResManifestBin), std::string(UnResManifestAbName)));
  if (registry().runtimeMode())
    pending.push_back(LoadManifest(std::string(ManifestBin), std::string(ManifestAbName)));
  co_await kiln::NextFrame{};
  while (!pending.empty()) {
    auto done =
        std::find_if(pending.begin(), pending.end(), [](const auto& r) { return r->isDone(); });
    if (done != pending.end()) {
      // The copy keeps the request alive, since erase destroys the list's own pointer.
      auto request = *done;
      pending.erase(done);
      SaveManifest(request);
    }
    if (!pending.empty()) co_await kiln::NextFrame{};
  }
  UnloadUnusedAssetsNow();
  if (!isRun) co_return;
  // Held for the whole reset: a step may install another.
  std::shared_ptr<AssetReset> reset = hooks().reset();
  if (reset) {
    reset->ClearScripts();
    reset->ClearOutlineMats();
    reset->UnloadShaderNow();
  }
  // Sits between the shader unload and the preload, so that the clearing cannot take freshly
  // preloaded shaders with it.
  ClearAllAssetsBundlesNow();
  if (reset) reset->PreloadShader();
}

// Names the bundle directly, so it does not depend on the manifest data InitManifest has just
// cleared. A request still registered under the asset name is removed first, because
// AddAssetRequest does not check for one.
std::shared_ptr<AssetRequest> Assets::LoadManifest(const std::string& assetName,
                                                   const std::string& abName) {
  UnloadAssetNow(assetName);
  auto config = EnvConfig::Instance();
  std::shared_ptr<AssetRequest> request;
  if (config && config->loadAssetBundleFromCDN)
    request = std::make_shared<WebBundleAssetRequestAsync>(abName);
  else
    request = std::make_shared<BundleAssetRequestAsync>(abName);
  request->name = assetName;
  request->assetType = kiln::AssetType::TextAsset;
  AddAssetRequest(request, LOADPRIORITY_HEIGHT, QUEUE_ASSET);
  return request;
}

// A load error, an asset that is not text and a decoding error all end in the same log line. The
// request is unloaded whatever the outcome, once the merge is done with its bytes.
void Assets::SaveManifest(const std::shared_ptr<AssetRequest>& request) {
  std::string error = request->error();
  if (error.empty()) {
    auto* text = dynamic_cast<const kiln::TextAsset*>(request->asset.get());
    if (!text) {
      error = "no text asset";
    } else {
      auto manifest = ManifestDecoder::Decode(text->bytes());
      if (manifest)
        OnLoadManifest(*manifest);
      else
        error = manifest.error().ToString();
    }
  }
  if (!error.empty()) env::Log().Error("LoadManifest " + request->name + " , error :" + error);
  UnloadAssetNow(request);
}

void Assets::OnLoadManifest(const Manifest& manifest) {
  registry().Merge(manifest);
}

}  // namespace hearth::resfw
