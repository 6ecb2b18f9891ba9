#include "hearth/script/asset_script_bundles.h"

#include "hearth/assets/assets.h"
#include "hearth/assets/bundle_request.h"
#include "kiln/bundle/asset_bundle.h"

namespace hearth {
namespace {

class AssetScriptBundle final : public ScriptBundle {
 public:
  explicit AssetScriptBundle(std::shared_ptr<resfw::BundleRequest> request)
      : request_(std::move(request)) {}
  bool isDone() const override { return request_->isDone(); }
  std::string error() const override { return request_->error(); }
  std::optional<std::string> LoadText(std::string_view assetName, std::string& error) override {
    auto bundle = request_->assetBundle();
    if (!bundle) {
      error = request_->error().empty() ? "script bundle not loaded" : request_->error();
      return std::nullopt;
    }
    auto text = bundle->LoadAsset<kiln::TextAsset>(assetName, kiln::AssetType::TextAsset);
    if (!text) {
      error = bundle->lastError();
      return std::nullopt;
    }
    return text->text();
  }

 private:
  std::shared_ptr<resfw::BundleRequest> request_;
};

}  // namespace

std::shared_ptr<ScriptBundle> AssetScriptBundleSource::RequestBundle(
    const std::string& bundleName) {
  return std::make_shared<AssetScriptBundle>(resfw::Assets::LoadBundle(bundleName, false));
}

}  // namespace hearth
