#pragma once
// An on-demand download of a later-update bundle file, made by Assets::LoadOutQueue and
// stepped on the download queue. The download itself belongs to the deferred updater; it is
// reached through the DeferredDownloads a client installs on the registry. Main thread only.

#include <memory>
#include <string>

#include "hearth/assets/asset_request.h"
#include "hearth/runtime/result.h"

namespace hearth::resfw {

// One running download, polled once per frame.
class OutDownload {
 public:
  virtual ~OutDownload() = default;
  [[nodiscard]] virtual bool isDone() const = 0;
  [[nodiscard]] virtual float progress() const = 0;
  // Ok unless the download failed; read once isDone().
  [[nodiscard]] virtual Status outcome() const = 0;
};

// The deferred updater as the registry sees it: the downloads of bundles not yet fetched and
// the updater's frame work, run from the registry's own frame.
class DeferredDownloads {
 public:
  virtual ~DeferredDownloads() = default;
  // Starts the download of one bundle by name; null when it cannot start.
  [[nodiscard]] virtual std::unique_ptr<OutDownload> Start(const std::string& name) = 0;
  virtual void Tick() = 0;
};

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
