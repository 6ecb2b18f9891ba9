/*
 * Passes the download queue calls on to a Downloader component. Each method looks the component up
 * again through get(), because it may have been destroyed since the last call, and uses that one
 * pointer until it returns.
 */
#include "hearth/update/version_manager_queue.h"

#include <stdexcept>

namespace hearth::resfw {

void DownloaderQueue::AddDownload(const std::string& url, const std::string& filename,
                                  const std::string& savePath, const std::string& hash,
                                  std::int64_t len) {
  if (Downloader* d = get()) d->AddDownload(url, filename, savePath, hash, len);
}

void DownloaderQueue::AddApkDownload(const std::string& url, const std::string& filename,
                                     const std::string& savePath, const std::string& hash,
                                     std::int64_t len, bool isDll) {
  Downloader* d = get();
  if (!d) return;
  d->AddApkDownload(url, filename, savePath, hash, len);
  // back() is the item appended on the line above, so the mark must be set before anything else is
  // queued.
  d->back().isDll = isDll;
}

void DownloaderQueue::SetExtra(std::size_t index) {
  if (Downloader* d = get()) d->downloads().at(index)->isExtra = true;
}

std::size_t DownloaderQueue::count() const {
  Downloader* d = get();
  return d ? d->downloads().size() : 0;
}

QueuedDownload DownloaderQueue::at(std::size_t index) const {
  Downloader* d = get();
  // There is no empty item to return, so a missing component throws here. A loop bounded by
  // count() doesn't reach this, since count() is then 0.
  if (!d) throw std::out_of_range("DownloaderQueue: no downloader");
  const Download& item = *d->downloads().at(index);
  return {item.name, item.hash, item.len, item.isExtra};
}

std::int64_t DownloaderQueue::size() const {
  Downloader* d = get();
  return d ? d->size() : 0;
}

void DownloaderQueue::StartDownload() {
  if (Downloader* d = get()) d->StartDownload();
}

void DownloaderQueue::SetOnFinished(std::function<void()> onFinished) {
  if (Downloader* d = get()) d->onFinished = std::move(onFinished);
}

void DownloaderQueue::SetOnUpdate(std::function<void(std::int64_t, std::int64_t, float)> onUpdate) {
  if (Downloader* d = get()) d->onUpdate = std::move(onUpdate);
}

}  // namespace hearth::resfw
