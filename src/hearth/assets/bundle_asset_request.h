#pragma once
// Requests for one asset inside a bundle. The request holds one reference on its main bundle
// request and one on each dependency bundle request (the manifest's complete list) and gives
// them back when unloaded. The synchronous kind loads everything inside Load; the
// asynchronous kinds queue the bundles (main on the bundle queue, dependencies on the
// dependency queue), wait for them, then load the asset as an operation. An error of any of
// the bundles fails the request with the same text. The content-server kind uses bundles
// downloaded from URLs. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/bundle_request.h"
#include "kiln/bundle/asset_bundle.h"

namespace hearth::resfw {

// The asset stage of the two asynchronous asset kinds: wait for the main bundle and the
// dependencies (an error of any fails the request with its text), then load the asset from the
// main bundle as an operation. A finished operation without an asset fails a bundle-asset
// request but completes a content-server one, whose holders see a null asset.
class AsyncAssetLoad {
 public:
  enum class NullAsset { Fails, Completes };
  explicit AsyncAssetLoad(NullAsset nullAsset) : nullAsset_(nullAsset) {}

  // One Update of `request` with its bundles; true = call again.
  bool Step(AssetRequest& request, const std::shared_ptr<BundleRequest>& main,
            const std::vector<std::shared_ptr<BundleRequest>>& children);
  // The operation's share is 0.7 above 0.3; the bundle average counts × bundleScale.
  [[nodiscard]] float progress(const AssetRequest& request,
                               const std::shared_ptr<BundleRequest>& main,
                               const std::vector<std::shared_ptr<BundleRequest>>& children,
                               float bundleScale) const;
  void Reset() { op_.reset(); }

 private:
  NullAsset nullAsset_;
  std::unique_ptr<kiln::AssetLoadOperation> op_;
};

class BundleAssetRequest : public AssetRequest {
 public:
  explicit BundleAssetRequest(std::string bundleName) : assetBundleName(std::move(bundleName)) {}

  std::string assetBundleName;
  std::shared_ptr<BundleRequest> bundleRequest;
  std::vector<std::shared_ptr<BundleRequest>> children;

  void Load() override;
  void Unload() override;

 protected:
  // Queues or loads the main bundle and the dependencies with this request's priority.
  void RequestBundles(bool async);
};

class BundleAssetRequestAsync : public BundleAssetRequest {
 public:
  using BundleAssetRequest::BundleAssetRequest;
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

 private:
  AsyncAssetLoad load_{AsyncAssetLoad::NullAsset::Fails};
};

// An asset of a bundle downloaded from the content server. Keyed by its asset path; it
// shares the bundle's web request with the other assets of that bundle.
class WebBundleAssetRequestAsync : public BundleRequest {
 public:
  explicit WebBundleAssetRequestAsync(std::string bundleName) {
    assetBundleName = std::move(bundleName);
  }

  std::shared_ptr<BundleRequest> webBundleRequest;
  std::vector<std::shared_ptr<BundleRequest>> children;

  [[nodiscard]] const std::string& guid() const override { return name; }
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

 private:
  AsyncAssetLoad load_{AsyncAssetLoad::NullAsset::Completes};
};

// Progress of the bundle stage: the average of main and dependency progress.
float BundleStageProgress(const std::shared_ptr<BundleRequest>& main,
                          const std::vector<std::shared_ptr<BundleRequest>>& children);

}  // namespace hearth::resfw
