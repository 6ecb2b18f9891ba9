#pragma once
// The version store: the version lists, version info, the downloaded list, the virtual disk
// of the update path and the index of the packed initial resources, as class-level state of
// the current runtime. Each is an owned part of VersionsState; this class is the facade the
// scripts and the rest of the system call. Every name read from a file is used as a path only when
// it stays inside its root; other names are skipped with an error log. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/runtime/result.h"
#include "hearth/update/bundle_opener.h"
#include "hearth/update/downloaded_list.h"
#include "hearth/update/later_lists.h"
#include "hearth/update/message_box.h"
#include "hearth/update/packed_resources.h"
#include "hearth/update/vdisk.h"
#include "hearth/update/version_info.h"
#include "hearth/update/version_store.h"
#include "hearth/update/vfile.h"

namespace hearth::resfw {

// Ends the application when a dialog of the update says so.
class AppQuit {
 public:
  virtual ~AppQuit() = default;
  virtual void Quit() = 0;
};

// Where the store works; the boot sequence fills it from the asset registry's roots and the
// configuration record.
struct VersionsConfig {
  std::string basePath;    // the package root, ending with "/"
  std::string updatePath;  // the update directory, ending with "/"
  bool enableVFS = false;
  bool initGameRes = false;
};

// The subsystems above the store that it calls, handed in by Versions::Install.
struct VersionsLinks {
  std::shared_ptr<BundleOpener> bundleOpener{};  // null: opening a bundle is a logic error
  std::shared_ptr<MessageBox> messageBox{};      // null: showing a dialog is a logic error
  std::shared_ptr<AppQuit> quit{};               // null: nothing quits (logged)
};

// The store's owned parts; other units reach each through its own public members.
struct VersionsState {
  VersionsConfig config;
  VersionsLinks links;
  VerifyBy verifyBy = VerifyBy::Hash;
  VersionStore lists;
  DownloadedList downloaded;
  VDisk disk;  // the update path's virtual disk
  PackedResources packed;
  LaterLists later;  // the deferred update's lists
};

class Versions {
 public:
  static constexpr std::string_view DownloadedFile = "downloaded";
  // Names of installed files found damaged; while it exists the update check runs in full.
  static constexpr std::string_view DamagedFile = "damaged";
  static constexpr std::string_view VersionFile = "version";
  static constexpr std::string_view Dataname = "res";
  static constexpr std::string_view Filename = "ver";
  static constexpr std::string_view DllFilename = "Assembly-Ludo.patch.bytes";
  static constexpr std::string_view IndexFile = "index";
  static constexpr std::string_view ResFile = "need_rename";
  static constexpr std::string_view OtherFile = "need_rename2";
  static constexpr int ResNum = 19;

  static VersionsState& state();
  // Replaces the store's links in the current runtime.
  static void Install(VersionsLinks links);

  // Version lists. LoadVersions and LoadVer throw (std::system_error for a missing file,
  // FormatError for a malformed one); entries with unsafe names are left out.
  [[nodiscard]] static std::vector<VFile> LoadVersions(const std::string& filename, bool update);
  [[nodiscard]] static std::int32_t LoadVersion(const std::string& filename);
  [[nodiscard]] static std::vector<VFile> LoadVer(const std::string& filename);

  // Version info.
  [[nodiscard]] static VersionInfo GetVersionInfo(const std::string& rootPath, bool isName);
  // Replaces rootPath/"version" atomically (a file that already holds the same text is left
  // as it is, sparing the flush); throws std::system_error.
  static void UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath);

  // Virtual disk.
  [[nodiscard]] static bool LoadDisk(const std::string& filename);
  static void UpdateDisk(const std::string& savePath, const std::vector<VFile>& newFiles);

  // Downloaded list.
  static void GetDownloadedList();
  static void AddDownloadedList(const std::string& name, std::int64_t len);
  static void CheckAddDownloadedList(bool isForce);
  static void RemoveDownloadedList(const std::string& name);
  // The update path's "downloaded".
  [[nodiscard]] static std::filesystem::path DownloadedListPath();
  // Rewrites "downloaded" atomically; throws std::system_error.
  static void SaveDownloadedList();
  [[nodiscard]] static bool IsDownloaded(std::string_view name);
  // False when "downloaded" is gone, cannot be read or holds a line that is no file name (a
  // garbled file): the registrations it held are lost, and the update check rebuilds them.
  [[nodiscard]] static bool IsDownloadedListUsable();
  [[nodiscard]] static bool IsNeedDownload(std::string_view name);
  // A file of the update path at `path` failed to load: when the installed list names it and
  // it is missing or not its listed length and checksum, it is deleted, forgotten by the
  // downloaded list and named in DamagedFile, so the next update check compares the whole
  // list and fetches it again. True when it was found damaged.
  static bool ReportUnloadable(const std::string& path);
  [[nodiscard]] static std::optional<VFile> GetLaterUpdateVFile(std::string_view name);

  // Whether the downloaded file is acceptable; else the error text.
  [[nodiscard]] static Status CheckDownFileError(const std::string& tempPath,
                                                 const std::string& fileName,
                                                 const std::string& hash, std::int64_t len,
                                                 bool isApk, bool isDll);

  // Packed initial resources.
  static void InitGameRes(const std::string& path);
  // One decrypted bundle image. Throws std::out_of_range for a name not in the index, and
  // FormatError, CryptoError or std::system_error when the pack cannot give it.
  [[nodiscard]] static std::vector<std::uint8_t> ReadFromFile(const std::string& name);

  // Bundles through the configured opener.
  [[nodiscard]] static BundleSource ResolveBundleSource(const std::string& url);
  [[nodiscard]] static std::shared_ptr<Bundle> LoadAssetBundleFromFile(const std::string& url);
  [[nodiscard]] static std::shared_ptr<BundleLoad> LoadAssetBundleFromFileAsync(
      const std::string& url);

  // Shows the message box now; the answer is stepped once per frame until it closes.
  [[nodiscard]] static MessageWait ShowMessage(const std::string& title, const std::string& message,
                                               const std::string& okTxt, const std::string& noTxt,
                                               std::function<void()> okCallback,
                                               std::function<void()> noCallback);
  static void Quit();
};

}  // namespace hearth::resfw
