#pragma once
// An on-demand download of a later-update bundle file, made by Assets::LoadOutQueue and
// stepped on the download queue. The download itself belongs to the deferred updater; it is
// reached through the OutDownloader seam, set on the registry. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "hearth/assets/asset_request.h"

namespace hearth::resfw {

// One running download, polled once per frame.
class OutDownload {
 public:
  virtual ~OutDownload() = default;
  [[nodiscard]] virtual bool isDone() const = 0;
  [[nodiscard]] virtual float progress() const = 0;
  // Empty on success.
  [[nodiscard]] virtual std::string error() const = 0;
};

// Starts the download of one bundle by name; null when it cannot start.
using OutDownloader = std::function<std::unique_ptr<OutDownload>(const std::string& name)>;

class WebOutRequest : public AssetRequest {
 public:
  [[nodiscard]] bool isAsync() const override { return true; }
  void Load() override;
  bool Update() override;
  [[nodiscard]] float progress() const override;
  void Unload() override;

 private:
  std::unique_ptr<OutDownload> download_;
};

}  // namespace hearth::resfw
