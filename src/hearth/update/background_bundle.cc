/*
 * Opens loose bundle files from a list of roots and wraps each in a request that owns it. Sprites
 * are loaded through the request until it is unloaded or destroyed, whichever comes first.
 */
#include "hearth/update/background_bundle.h"

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/decode_limits.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/assets.h"

namespace hearth {

namespace {

class FileBundleRequest final : public BundleRequest {
 public:
  explicit FileBundleRequest(std::shared_ptr<kiln::AssetBundle> bundle)
      : bundle_(std::move(bundle)) {}
  ~FileBundleRequest() override { UnloadNow(); }

  std::shared_ptr<kiln::Sprite> LoadSprite(const std::string& name) override {
    if (!bundle_) return nullptr;
    return bundle_->LoadAsset<kiln::Sprite>(name, kiln::AssetType::Sprite);
  }
  void UnloadNow() override {
    if (bundle_) bundle_->Unload(true);
    // Dropping the pointer makes a second call, such as the destructor's, do nothing, and later
    // sprite loads return null.
    bundle_.reset();
  }

 private:
  std::shared_ptr<kiln::AssetBundle> bundle_;
};

}  // namespace

BundleRequestLoader LoadBundleFiles(std::vector<std::string> roots) {
  return [roots = std::move(roots)](const std::string& path) -> std::shared_ptr<BundleRequest> {
    for (const auto& root : roots) {
      std::string file = root + path + ".kiln3d";
      std::error_code ec;
      // The error_code overload keeps a path that cannot be examined from throwing; that root is
      // skipped.
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      std::string error;
      auto bundle = kiln::AssetBundle::LoadFromFile(file, 0, error);
      if (bundle) {
        bundle->SetDecodeLimits(resfw::CurrentDecodeLimits());
        return std::make_shared<FileBundleRequest>(std::move(bundle));
      }
      // A file that exists but does not open is only logged, and the next root gets its turn.
      if (Runtime::HasCurrent()) Runtime::Current().log().Warning(file + ": " + error);
    }
    return nullptr;
  };
}

}  // namespace hearth
