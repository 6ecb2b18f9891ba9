#pragma once
// Scene loads. A scene whose path lies in a bundle waits for that bundle and its
// dependencies (which offer the bundle's scene assets to the engine as scene sources), then
// asks the engine for an asynchronous load by scene name; a scene without a bundle is loaded
// by name at once. When done, the scene becomes the active scene. Activation can be held back
// (allowSceneActivation false): the request then waits at 90 % of the engine's operation.
// Unloading an additive scene request unloads its scene. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/bundle_request.h"
#include "kiln/core/scene.h"

namespace hearth::resfw {

class SceneAssetRequest : public AssetRequest {
 public:
  // Looks up the bundle of `path` in the registry.
  SceneAssetRequest(std::string path, std::string sceneName, bool additive);

  std::string sceneName;
  std::string assetBundleName;  // empty: not in a bundle
  std::shared_ptr<BundleRequest> bundleRequest;
  std::vector<std::shared_ptr<BundleRequest>> children;
  kiln::LoadSceneMode loadSceneMode;
};

class SceneAssetRequestAsync : public SceneAssetRequest {
 public:
  using SceneAssetRequest::SceneAssetRequest;
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

  [[nodiscard]] bool allowSceneActivation() const { return allowActivation_; }
  void SetAllowSceneActivation(bool allow);

 private:
  void StartSceneLoad();
  std::shared_ptr<kiln::AsyncOperation> op_;
  bool allowActivation_ = true;
};

}  // namespace hearth::resfw
