#include <algorithm>
#include <cctype>

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"
#include "hearth/assets/bundle_asset_request.h"
#include "hearth/assets/nrbf/manifest_decoder.h"
#include "hearth/config/env_config.h"
#include "kiln/bundle/assets.h"

namespace hearth::resfw {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void Assets::ClearManifestData() {
  state()._assetToBundles.clear();
  state()._bundleToDependencies.clear();
}

kiln::Routine Assets::InitManifest(bool isRun) {
  ClearManifestData();
  UnloadUnusedAssetsNow();
  std::vector<std::shared_ptr<AssetRequest>> pending;
  pending.push_back(
      LoadManifest(std::string(ArtResManifestBin), std::string(ArtResManifestAbName)));
  pending.push_back(LoadManifest(std::string(UnResManifestBin), std::string(UnResManifestAbName)));
  if (state().runtimeMode)
    pending.push_back(LoadManifest(std::string(ManifestBin), std::string(ManifestAbName)));
  co_await kiln::NextFrame{};
  while (!pending.empty()) {
    auto done =
        std::find_if(pending.begin(), pending.end(), [](const auto& r) { return r->isDone(); });
    if (done != pending.end()) {
      auto request = *done;
      pending.erase(done);
      SaveManifest(request);
    }
    if (!pending.empty()) co_await kiln::NextFrame{};
  }
  UnloadUnusedAssetsNow();
  if (!isRun) co_return;
  auto& steps = state().resetSteps;
  if (steps.clearScripts) steps.clearScripts();
  if (steps.clearOutlineMats) steps.clearOutlineMats();
  if (steps.unloadShaderNow) steps.unloadShaderNow();
  ClearAllAssetsBundlesNow();
  if (steps.preloadShader) steps.preloadShader();
}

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
  auto& s = state();
  const auto count = static_cast<std::int32_t>(manifest.bundles.size());
  for (const auto& b : manifest.bundles) {
    std::vector<std::string> deps;
    deps.reserve(b.deps.size());
    for (std::int32_t d : b.deps) {
      if (d < 0 || d >= count) {
        env::Log().Error(b.name + " dependency " + std::to_string(d) + " not exist.");
        continue;
      }
      deps.push_back(manifest.bundles[static_cast<size_t>(d)].name);
    }
    s._bundleToDependencies[b.name] = std::move(deps);
  }
  s._assetToBundles.reserve(s._assetToBundles.size() + manifest.assets.size());
  for (const auto& a : manifest.assets) {
    if (a.dir < 0 || static_cast<size_t>(a.dir) >= manifest.dirs.size()) {
      env::Log().Error(a.name + " dir " + std::to_string(a.dir) + " not exist.");
      continue;
    }
    std::string path = manifest.dirs[static_cast<size_t>(a.dir)] + "/" + a.name;
    if (a.bundle < 0 || a.bundle >= count) {
      env::Log().Error(path + " bundle " + std::to_string(a.bundle) + " not exist.");
      continue;
    }
    s._assetToBundles[Lower(std::move(path))] =
        manifest.bundles[static_cast<size_t>(a.bundle)].name;
  }
}

}  // namespace hearth::resfw
