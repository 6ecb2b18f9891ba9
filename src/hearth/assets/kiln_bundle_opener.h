#pragma once
// The version store's bundle seam over the engine's .kiln3d bundles: a loose file, a range of
// the virtual disk or a decrypted memory image becomes a kiln::AssetBundle. The asset runtime
// reaches the engine bundle through AsAssetBundle. Main thread only.

#include <memory>

#include "hearth/update/bundle_opener.h"
#include "kiln/bundle/asset_bundle.h"

namespace hearth::resfw {

class KilnBundle final : public Bundle {
 public:
  explicit KilnBundle(std::shared_ptr<kiln::AssetBundle> bundle) : bundle_(std::move(bundle)) {}
  [[nodiscard]] const std::shared_ptr<kiln::AssetBundle>& assetBundle() const { return bundle_; }

 private:
  std::shared_ptr<kiln::AssetBundle> bundle_;
};

class KilnBundleOpener final : public BundleOpener {
 public:
  [[nodiscard]] std::shared_ptr<Bundle> Open(BundleSource source) override;
  [[nodiscard]] std::shared_ptr<BundleLoad> OpenAsync(BundleSource source) override;
};

// The engine bundle behind a seam bundle; null for any other implementation.
[[nodiscard]] std::shared_ptr<kiln::AssetBundle> AsAssetBundle(const std::shared_ptr<Bundle>& b);

}  // namespace hearth::resfw
