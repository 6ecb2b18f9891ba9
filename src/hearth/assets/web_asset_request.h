#pragma once
// A file fetched by URL (paths with a URL scheme, and external files): by the request's asset
// type the result is a texture, an Ogg Vorbis clip, the text (text assets) or the raw bytes.
// Main thread only.

#include <memory>

#include "hearth/assets/asset_request.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {

class WebAssetRequest : public AssetRequest {
 public:
  ~WebAssetRequest() override;
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  // The web request's error (empty without one), else the request's own.
  [[nodiscard]] const std::string& error() const override;
  void Unload() override;

 private:
  std::unique_ptr<kiln::WebRequest> request_;
};

}  // namespace hearth::resfw
