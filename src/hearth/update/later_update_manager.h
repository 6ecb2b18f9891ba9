#pragma once
// The deferred updater: after the hand-over to the game it fetches the files of update type
// laterUpdate one at a time in the background, while the frame rate allows and with a pause
// after each file. Files that fail go to retry queues that a fixed visiting pattern revisits;
// after more than 8 failures in a row only failed files are retried until one succeeds. The
// scripts start and pause it through `StopLoad`.
//
// It also owns the shared transfers (`LoadOut` / `LoadOutOver`) through which the background
// loader and on-demand bundle loads fetch a file once between them. A finished file is
// checked against the length and CRC-32 of its version entry before it replaces the
// installed one; a file that does not match counts as a failed transfer.
//
// What it needs from the asset registry (queueing an on-demand download, the frame-rate gate)
// and from the update controller (download URLs) comes through LaterUpdateHost, so this
// library does not depend on them. One instance per runtime (Instance()). Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hearth/runtime/result.h"
#include "hearth/update/web_request_info.h"

namespace hearth::resfw {

// The content server URLs of file names (the update controller's GetDownloadURL).
class DownloadUrls {
 public:
  virtual ~DownloadUrls() = default;
  [[nodiscard]] virtual std::string DownloadUrl(std::string_view fileName) const = 0;
};

struct LaterUpdateHost {
  // Queues an on-demand download of `name` (Assets::LoadOutQueue); `done` runs once with the
  // request's error text, empty on success.
  std::function<void(const std::string& name, std::int32_t priority,
                     std::function<void(const std::string& error)> done)>
      loadOutQueue;
  // True while the measured frame rate is below the registry's minimum for downloads.
  std::function<bool()> frameRateLow;
  // The content server URL of a file name.
  std::function<std::string(std::string_view fileName)> downloadUrl;
  // Real seconds; the runtime engine's clock when empty.
  std::function<double()> realtime;
};

class LaterUpdateManager {
 public:
  static LaterUpdateManager& Instance();

  void SetHost(LaterUpdateHost host) { host_ = std::move(host); }

  // (bytes of the list done, bytes of the whole list, bytes per second of the transfers).
  using Progress = std::function<void(std::int64_t position, std::int64_t size, float speed)>;

  void Init(std::function<void()> finished, Progress progress = nullptr);
  void OnUpdate();
  void LoadOne();
  void OnLoadOutEnd(const std::string& name, const std::string& error);
  void OnFinished();

  // The shared transfer of a file: the running one, or a new one. Null when it cannot start.
  std::shared_ptr<WebRequestInfo> LoadOut(const std::string& filePath, bool isFtp);
  // Ends a shared transfer: on success the file is verified and moved into place, else the
  // partial file is deleted. `errorMsg`: the transfer's error, empty when it succeeded.
  // Answers ok when the file was installed, else the final error.
  Status LoadOutOver(WebRequestInfo& info, const std::string& errorMsg);

  [[nodiscard]] bool StopLoad() const { return isStopLoad; }
  void SetStopLoad(bool value) {
    if (isStopLoad != value) isStopLoad = value;
  }
  [[nodiscard]] float IntervalTime() const { return intervalTime; }
  void SetIntervalTime(float value) { intervalTime = value; }

  // Read-only views for status displays and tests.
  [[nodiscard]] bool isNormalMode() const { return isNormal; }
  [[nodiscard]] bool loading() const { return isLoading; }
  [[nodiscard]] std::int32_t failedTimes() const { return failedAccTimes; }
  [[nodiscard]] std::uint32_t patternIndex() const { return index; }
  [[nodiscard]] const std::deque<std::string>& queue(int q) const { return *cricleQueue.at(q); }
  [[nodiscard]] std::size_t transfersInProgress() const { return mInfos.size(); }
  [[nodiscard]] bool HasTransfer(std::string_view filePath) const {
    return mInfos.find(filePath) != mInfos.end();
  }

  static constexpr std::array<std::int32_t, 9> cricleNormal{0, 0, 1, 0, 0, 1, 0, 0, 2};
  static constexpr std::array<std::int32_t, 3> cricleSpecail{1, 1, 2};

 private:
  [[nodiscard]] double Now() const;
  // Counts a file of the list as done and reports; `fetched` when this loader transferred it.
  void ReportDone(const std::string& name, bool fetched);

  LaterUpdateHost host_;
  std::deque<std::string> loadOutFirst;
  std::deque<std::string> loadOutSecond;
  std::deque<std::string> loadOutThird;
  bool initDone_ = false;
  std::array<std::deque<std::string>*, 3> cricleQueue{&loadOutFirst, &loadOutSecond, &loadOutThird};
  std::deque<std::string>* failedQueue = &loadOutSecond;
  std::uint32_t index = 0;
  bool isNormal = true;
  std::int32_t failedAccTimes = 0;
  bool isLoading = false;
  bool isStopLoad = true;
  float intervalTime = 3;
  double nextLoadTime = 0;
  std::function<void()> finishedCall;
  Progress progressCall;
  std::map<std::string, std::int64_t, std::less<>> listSizes_;  // the list given to Init
  std::int64_t listBytes_ = 0;
  std::int64_t doneBytes_ = 0;
  std::int64_t fetchedBytes_ = 0;
  double fetchSeconds_ = 0;
  double loadStarted_ = 0;
  std::map<std::string, std::shared_ptr<WebRequestInfo>, std::less<>> mInfos;
};

}  // namespace hearth::resfw
