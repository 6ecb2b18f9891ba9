#pragma once
// The download manager: a component that owns an ordered list of downloads, runs at most
// `maxDownloads` at a time, reports position, size and speed, and restarts every transfer in
// progress (each resuming from its partial file) when `checkTime` frames have passed without a
// speed sample above `limitSpeed` bytes per second. Time is the engine's real time, so the
// rules run on a manual clock in tests.
//
// The update controller is reached through `seams` (stop its work, start the update again,
// find the main downloader, quit, texts by localization key); each has a default that needs
// nothing but the engine. Requests go to the runtime's web pump. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/update/download.h"
#include "kiln/core/component.h"

namespace kiln {
class WebRequests;
}

namespace hearth::resfw {

struct DownloaderSeams {
  // The downloader object of that name ("Downloader", "dllDownloader"); default: the engine's
  // active object of that name and its Downloader component.
  std::function<Downloader*(std::string_view name)> findDownloader;
  // The update controller's VersionManager.StopProcess / StartUpdate; default: nothing.
  std::function<void()> stopProcess;
  std::function<void()> startUpdate;
  // Default: Versions::Quit().
  std::function<void()> quit;
  // Closes every message box; default: nothing (the version store's box closes itself).
  std::function<void()> closeAllMessageBoxes;
  // A user-visible text by localization key; default: the key itself.
  std::function<std::string(std::string key)> text;
};

class Downloader : public kiln::Component {
 public:
  Downloader();
  ~Downloader() override;

  std::int32_t maxDownloads = 3;
  std::function<void(std::int64_t position, std::int64_t size, float speed)> onUpdate;
  std::function<void()> onFinished;
  float sampleTime = 0.4f;
  std::int32_t checkTime = 250;
  std::int32_t nowCheckTime = 0;
  std::int32_t limitSpeed = 5120;
  std::int32_t restartNum = 0;
  bool isDownloadApk = false;
  bool apkHasSetLen = false;
  DownloaderSeams seams;

  void AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                   const std::string& hash, std::int64_t len);
  void AddApkDownload(const std::string& url, const std::string& filename,
                      const std::string& savePath, const std::string& hash, std::int64_t len);
  // The last added download, to set isDll / isExtra.
  [[nodiscard]] Download& back() { return *_downloads.back(); }
  void SetSize(Download& download, std::int64_t len);
  void StartDownload();
  void Restart();
  void Stop();
  void Clear();
  [[nodiscard]] std::int64_t GetDownloadSize() const;
  void OnFinished(Download& download);

  [[nodiscard]] std::int64_t size() const { return size_; }
  [[nodiscard]] std::int64_t position() const { return position_; }
  [[nodiscard]] float speed() const { return speed_; }
  [[nodiscard]] bool started() const { return _started; }
  [[nodiscard]] std::int32_t finishedCount() const { return _finishedIndex; }
  [[nodiscard]] const std::vector<std::unique_ptr<Download>>& downloads() const {
    return _downloads;
  }
  [[nodiscard]] const std::vector<Download*>& progressing() const { return _progressing; }
  [[nodiscard]] const std::vector<Download*>& tostart() const { return _tostart; }

  // The pump requests go to, and the seams with their defaults filled in.
  [[nodiscard]] kiln::WebRequests& web();
  [[nodiscard]] Downloader* FindDownloader(std::string_view name);
  [[nodiscard]] std::string Text(const std::string& key) const;
  void StopProcess();
  void StartUpdate();
  void Quit();
  void CloseAllMessageBoxes();
  // Shows the failure dialog of `download` and acts on the answer in a later frame.
  void ShowFailure(const Download& download);

 protected:
  void Update() override;

 private:
  void Append(std::unique_ptr<Download> d);
  [[nodiscard]] double Now() const;
  [[nodiscard]] bool Active(std::int32_t index) const;
  // Queues the next download from `_downloadIndex` on that is neither done nor active.
  bool QueueNext();
  void Retire(std::unique_ptr<Download> d);

  std::vector<std::unique_ptr<Download>> _downloads;
  std::vector<Download*> _tostart;
  std::vector<Download*> _progressing;
  std::vector<char> done_;  // per position: its download succeeded
  // Downloads taken out of the lists while their own calls may still be on the stack; freed
  // at the next tick.
  std::vector<std::unique_ptr<Download>> retired_;
  std::int32_t _finishedIndex = 0;
  std::int32_t _downloadIndex = 0;
  double _startTime = 0;
  double _lastTime = 0;
  double lastFastTime_ = 0;
  std::int64_t _lastSize = 0;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  float speed_ = 0;
  bool _started = false;
};

}  // namespace hearth::resfw
