#include "hearth/script/script_bundle_source.h"

#include <filesystem>

#include "hearth/update/decode_limits.h"
#include "hearth/util/safe_path.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/assets.h"

namespace hearth {
namespace {

class FileScriptBundle : public ScriptBundle {
 public:
  FileScriptBundle(std::shared_ptr<kiln::AssetBundle> bundle, std::string error)
      : bundle_(std::move(bundle)), error_(std::move(error)) {}

  bool isDone() const override { return true; }
  std::string error() const override { return error_; }

  std::optional<std::string> LoadText(std::string_view assetName, std::string& error) override {
    if (!bundle_) {
      error = error_;
      return std::nullopt;
    }
    auto text = bundle_->LoadAsset<kiln::TextAsset>(assetName, kiln::AssetType::TextAsset);
    if (!text) {
      error = bundle_->lastError();
      return std::nullopt;
    }
    const auto& bytes = text->bytes();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  std::shared_ptr<kiln::AssetBundle> bundle_;
  std::string error_;
};

}  // namespace

std::shared_ptr<ScriptBundle> FileScriptBundleSource::RequestBundle(const std::string& bundleName) {
  if (!IsSafeRelativePath(bundleName))
    return std::make_shared<FileScriptBundle>(nullptr, "unsafe bundle name: " + bundleName);
  std::error_code ec;
  std::string path = updatePath_ + bundleName;
  if (updatePath_.empty() || !std::filesystem::is_regular_file(path, ec))
    path = basePath_ + bundleName;
  std::string error;
  auto bundle = kiln::AssetBundle::LoadFromFile(path, 0, error);
  if (!bundle) return std::make_shared<FileScriptBundle>(nullptr, error);
  bundle->SetDecodeLimits(resfw::CurrentDecodeLimits());
  return std::make_shared<FileScriptBundle>(std::move(bundle), std::string());
}

}  // namespace hearth
