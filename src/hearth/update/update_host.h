#pragma once
// The seams of the download preparation. `DownloadQueue` is what it needs of a downloader
// (the main one, and the code-patch one): queue a transfer, mark extra files, read back what
// is queued, start, and report progress and completion. `UpdateHost` is what it needs of the
// update controller that owns it: the listener, the localized texts, the step, the version
// file and the hand-overs. `InstallWrites` performs the writes of the completion, so that a
// test can fail any one of them as a crash would. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/update/update_step.h"
#include "hearth/update/vfile.h"

namespace hearth::resfw {

// A queued transfer as the completion reads it back.
struct QueuedDownload {
  std::string name;
  std::string hash;
  std::int64_t len = 0;
  bool isExtra = false;
};

class DownloadQueue {
 public:
  virtual ~DownloadQueue() = default;
  // An ordinary download; `size` grows by the bytes still missing.
  virtual void AddDownload(const std::string& url, const std::string& filename,
                           const std::string& savePath, const std::string& hash,
                           std::int64_t len) = 0;
  // A package-style download whose length comes with the response (the code patch).
  virtual void AddApkDownload(const std::string& url, const std::string& filename,
                              const std::string& savePath, const std::string& hash,
                              std::int64_t len, bool isDll) = 0;
  // The download at `index` is an extra-list file: it is not checksum-verified.
  virtual void SetExtra(std::size_t index) = 0;
  [[nodiscard]] virtual std::size_t count() const = 0;
  [[nodiscard]] virtual QueuedDownload at(std::size_t index) const = 0;
  // Bytes still missing over every queued download.
  [[nodiscard]] virtual std::int64_t size() const = 0;
  virtual void StartDownload() = 0;
  // Called once when every download has finished.
  virtual void SetOnFinished(std::function<void()> onFinished) = 0;
  // Called as bytes arrive: (bytes done, bytes in total, bytes per second).
  virtual void SetOnUpdate(std::function<void(std::int64_t, std::int64_t, float)> onUpdate) = 0;
};

struct VersionEntry {
  std::string_view verType;
  std::int32_t version = 0;
};

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  virtual void OnMessage(const std::string& msg) = 0;
  virtual void OnProgress(float progress) = 0;
  // The localized text of a numeric key ("901" ...).
  [[nodiscard]] virtual std::string GetText(std::string_view key) = 0;
  virtual void SetStep(Step step) = 0;
  // Restarts the whole update check.
  virtual void StartUpdate() = 0;
  // The full-disk dialog's text when the update path's file system is out of room (see
  // RoomLacking), else nullopt. The default never finds it full.
  [[nodiscard]] virtual std::optional<std::string> FullDiskText() { return std::nullopt; }
  // The install failed ("ver" still names the previous installation): with a full
  // disk the full-disk dialog (retry re-checks, cancel quits); else a new check at once.
  virtual void InstallFailed() { StartUpdate(); }
  virtual void EnterGame() = 0;
  virtual void Quit() = 0;
  // Sets one entry of the update path's "version" (written atomically).
  virtual void UpdateVersionFile(std::string_view verType, std::int32_t version) = 0;
  // Sets several entries in one replacement of "version": after a crash it holds all of them
  // or none. The default writes them one by one.
  virtual void UpdateVersionEntries(std::span<const VersionEntry> entries) {
    for (const auto& e : entries) UpdateVersionFile(e.verType, e.version);
  }
};

class InstallWrites {
 public:
  virtual ~InstallWrites() = default;
  // Versions::UpdateDisk: the disk at `disk` rebuilt with the loose `files`.
  virtual void MergeDisk(const std::string& disk, const std::vector<VFile>& files);
  // Renames `from` (written atomically and flushed before) over `target`. A crash leaves the
  // old target or the new one, never a part.
  virtual void Promote(const std::string& from, const std::string& target);
  virtual void Remove(const std::string& path);
  // Versions::CheckAddDownloadedList(true).
  virtual void FlushDownloaded();
};

}  // namespace hearth::resfw
