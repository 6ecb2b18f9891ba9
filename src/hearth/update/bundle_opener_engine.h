#pragma once
// The version store's bundle seam over the engine's bundles: a loose .kiln3d file, one at a
// byte offset of the virtual disk, or a decrypted image in memory, opened synchronously or as
// an operation that finishes on its first poll. Install it with
// `Versions::Install({.bundleOpener = std::make_shared<EngineBundleOpener>(), ...})`.
// A source that holds no readable bundle gives null and logs why. Main thread only.

#include <memory>
#include <string>

#include "hearth/update/bundle_opener.h"
#include "kiln/bundle/asset_bundle.h"

namespace hearth::resfw {

class EngineBundle final : public Bundle {
 public:
  explicit EngineBundle(std::shared_ptr<kiln::AssetBundle> bundle) : bundle_(std::move(bundle)) {}
  [[nodiscard]] const std::shared_ptr<kiln::AssetBundle>& assetBundle() const { return bundle_; }

 private:
  std::shared_ptr<kiln::AssetBundle> bundle_;
};

// The engine bundle behind a store bundle; null for null or another opener's bundle.
[[nodiscard]] std::shared_ptr<kiln::AssetBundle> AssetBundleOf(const std::shared_ptr<Bundle>& b);

class EngineBundleOpener final : public BundleOpener {
 public:
  [[nodiscard]] std::shared_ptr<Bundle> Open(BundleSource source) override;
  [[nodiscard]] std::shared_ptr<BundleLoad> OpenAsync(BundleSource source) override;
};

}  // namespace hearth::resfw
