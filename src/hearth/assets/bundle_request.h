#pragma once
// Requests for bundle files. `name` is the full location (data directory + bundle name),
// `assetBundleName` the registry key. BundleRequest opens the file synchronously through the
// version store; BundleRequestAsync waits for an on-demand download first when the store
// says the bundle must be downloaded, then opens the file as an operation polled once per
// frame; WebBundleRequest downloads the bundle from a URL. A loaded bundle's scene assets are
// offered to the engine as scene sources until the bundle is unloaded. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "hearth/assets/asset_request.h"
#include "hearth/update/bundle_opener.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

class BundleRequest : public AssetRequest {
 public:
  std::string assetBundleName;

  [[nodiscard]] const std::string& guid() const override { return assetBundleName; }
  [[nodiscard]] std::shared_ptr<kiln::AssetBundle> assetBundle() const {
    return std::dynamic_pointer_cast<kiln::AssetBundle>(asset);
  }
  void Load() override;
  void Unload() override;

 protected:
  // Keeps the bundle (null: none) and registers its scenes.
  void SetBundle(std::shared_ptr<Bundle> handle, std::shared_ptr<kiln::AssetBundle> bundle);

 private:
  std::shared_ptr<Bundle> handle_;  // the version store's view, kept with the engine bundle
  std::vector<std::string> scenes_;
};

class BundleRequestAsync : public BundleRequest {
 public:
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

 private:
  void StartFileLoad();
  std::shared_ptr<BundleLoad> op_;
  std::shared_ptr<AssetRequest> _outRequest;
};

class WebBundleRequest : public BundleRequest {
 public:
  ~WebBundleRequest() override;
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

 private:
  std::unique_ptr<kiln::WebRequest> request_;
};

}  // namespace hearth::resfw
