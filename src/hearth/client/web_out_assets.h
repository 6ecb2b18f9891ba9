#pragma once
// Joins the deferred updater and the asset registry: the registry's on-demand downloads
// (WebOutRequest, through the registry's DeferredDownloads) become requesters of the updater's
// shared transfers, the registry's frame work runs the updater's tick, and the updater queues
// its background files with Assets::LoadOutQueue behind the registry's frame-rate gate
// (minOutFps). It lives with the client, the layer above both. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "hearth/assets/assets.h"
#include "hearth/assets/web_out_request.h"
#include "hearth/update/later_update_manager.h"
#include "hearth/update/web_out_transfer.h"

namespace hearth::resfw {

class LaterOutDownload final : public OutDownload {
 public:
  explicit LaterOutDownload(const std::string& name)
      : transfer_(std::make_unique<WebOutTransfer>(name)) {}
  [[nodiscard]] bool isDone() const override { return transfer_->Poll(); }
  [[nodiscard]] float progress() const override { return transfer_->progress(); }
  [[nodiscard]] Status outcome() const override {
    if (transfer_->error().empty()) return {};
    return Error{transfer_->error()};
  }

 private:
  std::unique_ptr<WebOutTransfer> transfer_;
};

// The registry's side of the join: bundles still to be fetched become shared transfers of the
// deferred updater, and the updater's tick runs in the registry's frame.
class LaterDeferredDownloads final : public DeferredDownloads {
 public:
  [[nodiscard]] std::unique_ptr<OutDownload> Start(const std::string& name) override {
    return std::make_unique<LaterOutDownload>(name);
  }
  void Tick() override { LaterUpdateManager::Instance().OnUpdate(); }
};

// Joins the registry and the deferred updater of the current runtime; `urls` answers the
// content server URL of a file name.
inline void InstallLaterUpdate(std::shared_ptr<const DownloadUrls> urls) {
  Assets::InstallDeferredDownloads(std::make_shared<LaterDeferredDownloads>());
  LaterUpdateHost host;
  host.downloadUrl = [urls = std::move(urls)](std::string_view name) {
    return urls->DownloadUrl(name);
  };
  host.frameRateLow = [] {
    auto* registry = Assets::Instance();
    return !registry || registry->fps() < Assets::registry().minOutFps;
  };
  host.loadOutQueue = [](const std::string& name, std::int32_t priority,
                         std::function<void(const std::string&)> done) {
    auto request = Assets::LoadOutQueue(name, priority);
    request->AddListener([done = std::move(done)](AssetRequest& r) {
      const std::string error = r.error();
      r.UnloadNow();
      done(error);
    });
  };
  LaterUpdateManager::Instance().SetHost(std::move(host));
}

}  // namespace hearth::resfw
