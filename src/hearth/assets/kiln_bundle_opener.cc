/*
 * Opens a bundle source in two ways and wraps the result for callers. Open loads at once and
 * returns null on failure, while OpenAsync wraps the engine's create operation in a load that is
 * polled through isDone and then asked for bundle(). AsAssetBundle goes the other way, from
 * wrapper back to engine bundle.
 */
#include "hearth/assets/kiln_bundle_opener.h"

#include "hearth/assets/assets_env.h"

namespace hearth::resfw {
namespace {

class KilnBundleLoad final : public BundleLoad {
 public:
  explicit KilnBundleLoad(std::unique_ptr<kiln::BundleCreateOperation> op) : op_(std::move(op)) {}
  bool isDone() const override { return op_->Poll(); }
  float progress() const override { return op_->progress(); }
  std::shared_ptr<Bundle> bundle() const override {
    // Null covers both a load still running and one that ended without a bundle, so callers tell
    // them apart through isDone.
    if (!op_->isDone() || !op_->assetBundle()) return nullptr;
    // The wrapper is made once and kept, so repeated calls return the same object.
    if (!bundle_) bundle_ = std::make_shared<KilnBundle>(op_->assetBundle());
    return bundle_;
  }

 private:
  std::unique_ptr<kiln::BundleCreateOperation> op_;
  mutable std::shared_ptr<Bundle> bundle_;
};

}  // namespace

std::shared_ptr<Bundle> KilnBundleOpener::Open(BundleSource source) {
  std::string error;
  std::shared_ptr<kiln::AssetBundle> b;
  if (source.kind == BundleSource::Kind::Memory)
    b = kiln::AssetBundle::LoadFromMemory(std::move(source.bytes), error);
  else
    b = kiln::AssetBundle::LoadFromFile(
        source.path, source.kind == BundleSource::Kind::FileAtOffset ? source.offset : 0, error);
  if (!b) return nullptr;
  return std::make_shared<KilnBundle>(std::move(b));
}

std::shared_ptr<BundleLoad> KilnBundleOpener::OpenAsync(BundleSource source) {
  if (source.kind == BundleSource::Kind::Memory)
    return std::make_shared<KilnBundleLoad>(
        kiln::LoadBundleFromMemoryAsync(std::move(source.bytes)));
  return std::make_shared<KilnBundleLoad>(kiln::LoadBundleFromFileAsync(
      source.path, source.kind == BundleSource::Kind::FileAtOffset ? source.offset : 0));
}

std::shared_ptr<kiln::AssetBundle> AsAssetBundle(const std::shared_ptr<Bundle>& b) {
  auto k = std::dynamic_pointer_cast<KilnBundle>(b);
  return k ? k->assetBundle() : nullptr;
}

}  // namespace hearth::resfw
