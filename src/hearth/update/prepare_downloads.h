#pragma once
// The download stages of the update controller: fetch the server's version list into
// "ver.tmp", decide file by file what the main update downloads now (the disk alone when the
// update path has none; changed or missing files; extra-list files), start the downloader,
// report its progress, and install the result when it has finished (merge into the virtual
// disk, promote "ver.tmp" and the extra list, flush the downloaded list, record the version).
//
// Until the completion promotes "ver.tmp", "ver" describes the previous installation, so an
// interrupted update is prepared again from the same comparison at the next start; every
// file the completion replaces is replaced atomically, so a crash at any moment leaves a state
// from which the next run finishes. Names from the server's lists that would leave the update
// path are never queued or written. The controller owns this object and starts its routines
// on itself; they must not outlive it. Main thread only.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hearth/update/prepare_downloads_listing.h"
#include "hearth/update/update_host.h"
#include "hearth/update/version_info.h"
#include "hearth/update/vfile.h"
#include "kiln/core/routine.h"

namespace hearth::resfw {

struct PrepareConfig {
  std::string updatePath;  // ends with "/"
  std::string cdnUrl;      // a file's URL is cdnUrl + "/" + name
  std::int32_t package = 0;
  bool enableVFS = false;
};

class DownloadPreparation {
 public:
  // Wires the downloader's completion to OnComplete and its progress to OnUpdate. `writes`
  // defaults to the real files.
  DownloadPreparation(PrepareConfig config, UpdateHost& host, DownloadQueue& downloader,
                      InstallWrites* writes = nullptr);
  DownloadPreparation(const DownloadPreparation&) = delete;
  DownloadPreparation& operator=(const DownloadPreparation&) = delete;

  // The version list request, then the preparation; ends with the step `Prepared`, or
  // with the update completed (empty list), or after a failure (logged or a dialog).
  kiln::Routine RequestVersions();
  // The per-file decision over `_versions`; `prepared()` tells whether it got through.
  kiln::Routine PrepareDownloads();
  // Steps of the preparation, also run alone by tests and benchmarks: read the update path's
  // "ver" and the downloaded list; the extra list; the decision loop (one frame after every
  // 1000 entries, and one more whenever a frame's file checks reach about 400 stats) and the
  // save of the downloaded list. The decision reads the downloaded list as ReadLocalLists
  // found it (only the decision changes it in between).
  void ReadLocalLists();
  kiln::Routine RequestExtraList();
  kiln::Routine DecideDownloads();

  // Queues one entry: the main downloader, or for a code patch (`isDll`) the patch
  // downloader. An unsafe name is logged and skipped.
  void AddDownload(const VFile& item, bool isApk, bool isDll);
  void StartDownload();
  void OnUpdate(std::int64_t progress, std::int64_t size, float speed);
  void OnComplete();

  [[nodiscard]] std::string GetDownloadURL(std::string_view filename) const;
  // "extra/" + package + "/extra_version", and the update path's temporary copy of it.
  [[nodiscard]] const std::string& extraPath() const { return extraPath_; }
  [[nodiscard]] const std::string& extmpPath() const { return extmpPath_; }
  [[nodiscard]] bool prepared() const { return prepared_; }
  void SetDllDownloader(DownloadQueue* dll) { dllDownloader_ = dll; }

  // Controller fields this object reads and fills.
  std::vector<VFile> _versions;  // the server's version list
  VersionInfo serverVerInfo;
  std::int32_t newResVersion = 0;

 private:
  // What the update path's "ver" and the downloaded list say of one name.
  struct Installed {
    std::string_view name;
    std::string_view oldHash;
    std::string_view builtInHash;
    bool builtIn = false;
    bool downloaded = false;
  };

  [[nodiscard]] std::string Text(std::string_view key) { return host_.GetText(key); }
  void Install();
  // The entry's file is in the update path with its length and checksum.
  [[nodiscard]] bool IsCompleteInUpdatePath(const VFile& entry, UpdatePathListing& listing) const;
  // With the disk in use: the disk holds the entry with its length and checksum.
  [[nodiscard]] bool IsMergedIntoDisk(const VFile& entry) const;

  PrepareConfig config_;
  UpdateHost& host_;
  DownloadQueue& downloader_;
  DownloadQueue* dllDownloader_ = nullptr;
  InstallWrites ownWrites_;
  InstallWrites& writes_;
  std::string extraPath_;
  std::string extmpPath_;
  bool prepared_ = false;

  // The update path's "ver" and what it and the downloaded list hold of each of its names, in
  // the order of their first appearance there, with an index by name. The server's list mostly
  // names the same files in the same order, so the decision first tries the record after the
  // last one it found (one comparison) and hashes only when that is not the name.
  [[nodiscard]] Installed* FindInstalled(std::string_view name);
  std::vector<VFile> local_;
  std::vector<Installed> installed_;
  std::unordered_map<std::string_view, std::size_t> installedIndex_;
  std::size_t nextInstalled_ = 0;
  // "downloaded" was lost or garbled: every file the update path holds whole is registered
  // again, whatever the decision (a built-in file may have been downloaded over the package's).
  bool rebuildDownloaded_ = false;
  // Installed files found damaged when they were loaded ("damaged"): fetched whatever the
  // lists say.
  std::set<std::string, std::less<>> damaged_;
  // Finished by an interrupted update, not queued again: loose files, and files its install
  // had already merged into the disk.
  std::vector<VFile> kept_;
  std::vector<VFile> keptInDisk_;
};

}  // namespace hearth::resfw
