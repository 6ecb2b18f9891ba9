#pragma once
// The download preparation's view of a real Downloader component. The component is held
// weakly: once its object is gone every call is a no-op and the queue reads as empty.
// Main thread only.

#include "hearth/update/downloader.h"
#include "hearth/update/update_host.h"
#include "kiln/core/weak.h"

namespace hearth::resfw {

class DownloaderQueue final : public DownloadQueue {
 public:
  DownloaderQueue() = default;
  explicit DownloaderQueue(Downloader* downloader) : downloader_(downloader) {}
  void Reset(Downloader* downloader) { downloader_ = downloader; }
  [[nodiscard]] Downloader* get() const { return downloader_.get(); }

  void AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                   const std::string& hash, std::int64_t len) override;
  void AddApkDownload(const std::string& url, const std::string& filename,
                      const std::string& savePath, const std::string& hash, std::int64_t len,
                      bool isDll) override;
  void SetExtra(std::size_t index) override;
  [[nodiscard]] std::size_t count() const override;
  [[nodiscard]] QueuedDownload at(std::size_t index) const override;
  [[nodiscard]] std::int64_t size() const override;
  void StartDownload() override;
  void SetOnFinished(std::function<void()> onFinished) override;
  void SetOnUpdate(std::function<void(std::int64_t, std::int64_t, float)> onUpdate) override;

 private:
  kiln::Weak<Downloader> downloader_;
};

}  // namespace hearth::resfw
