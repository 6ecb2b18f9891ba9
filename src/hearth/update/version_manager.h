#pragma once
// The update controller: a component that brings the installed client up to date before the
// game starts. One state machine across frames asks the content server for its version info,
// handles the code patch, sends the user to a new package when the installed one is too old,
// copies the package's resources into the update path when they are newer, prepares,
// confirms and runs the download of the changed files, and finally reloads the manifests and
// hands over to the game. Every step is reported to `listener` (the update window) as a
// localized message and a progress value; loss and return of the network pause and resume
// the work.
//
// Only one check routine runs at a time: StartUpdate stops the old one (and the request it
// waits on) before starting again, so a superseded request never acts on its answer. What the
// controller needs of the asset registry, the application facade and the hot-patch runtime
// comes through the VersionManagerHost given to its constructor. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/runtime/result.h"
#include "hearth/update/network_monitor.h"
#include "hearth/update/prepare_downloads.h"
#include "hearth/update/update_host.h"
#include "hearth/update/update_step.h"
#include "hearth/update/updater.h"
#include "hearth/update/version_info.h"
#include "hearth/update/version_manager_host.h"
#include "hearth/update/version_manager_queue.h"
#include "hearth/update/vfile.h"
#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace kiln {
class GameObject;
}

namespace hearth::resfw {

class Downloader;

class VersionManager : public kiln::Component, public UpdateHost, public INetworkMonitorListener {
 public:
  static constexpr std::string_view kDownloaderName = "Downloader";
  static constexpr std::string_view kDllDownloaderName = "dllDownloader";

  // The live controller, or null.
  static VersionManager* Instance();
  // The package's disk "res" has been copied into the update path in this process.
  static bool& hasCopy();
  // EnvConfig cdnUrl + "/" + filename.
  [[nodiscard]] static std::string GetDownloadURL(std::string_view filename);
  // The version of an extra list; 0 on any failure.
  [[nodiscard]] static std::int32_t GetExtraVersion(const std::string& path);
  [[nodiscard]] static std::int32_t GetVersion(const VersionInfo& dic, std::string_view key) {
    return dic.ValueOr0(key);
  }

  // Without a host: the default one (no manifests, no game to start).
  VersionManager();
  explicit VersionManager(std::shared_ptr<VersionManagerHost> host);
  ~VersionManager() override;

  IUpdater* listener = nullptr;
  bool enableVFS = false;
  std::string _updatePath, _basePath, targetPath;
  std::string fileNamePathInUpdatePath, tempFileNamePathInUpdatePath, fileNamePathInBasePath;
  std::string extraPath, extmpPath;
  std::int32_t newResVersion = 0;
  VersionInfo _serverVerInfo, _updateVerInfo, _baseVerInfo;
  bool _reachabilityChanged = false;

  [[nodiscard]] Step step() const { return _step; }
  // Whether the check routine runs (false once StopProcess or the hand-over ended it).
  [[nodiscard]] bool checking() const { return _checking.running(); }
  [[nodiscard]] Downloader* downloader() const { return _downloader.get(); }
  [[nodiscard]] Downloader* dllDownloader() const { return _dllDownloader.get(); }
  [[nodiscard]] NetworkMonitor* monitor() const { return _monitor.get(); }
  [[nodiscard]] kiln::GameObject* rootObj() const { return rootObj_.get(); }
  [[nodiscard]] DownloadPreparation* preparation() const { return prep_.get(); }
  [[nodiscard]] const std::vector<VFile>& versions() const;
  // The hand-over to the game has run.
  [[nodiscard]] bool entered() const { return entered_; }

  void StartUpdate() override;
  void StopProcess();
  void EnterGame() override;
  void UpdateVersionFile(std::string_view verType, std::int32_t version) override;
  void UpdateVersionEntries(std::span<const VersionEntry> entries) override;
  void Quit() override;
  void OnClear();
  void StartDownload();

  // IUpdater forwarding.
  void OnStart();
  void OnMessage(const std::string& msg) override;
  void OnProgress(float progress) override;
  void OnVersion(const std::string& ver);

  // UpdateHost.
  [[nodiscard]] std::string GetText(std::string_view key) override;
  void SetStep(Step step) override { _step = step; }
  [[nodiscard]] std::optional<std::string> FullDiskText() override;
  void InstallFailed() override;

  void OnReachablityChanged(kiln::NetworkReachability reachability) override;

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  // What a stage or a fetch answers, read once it has ended.
  using Answer = Pending<Status>;
  static std::shared_ptr<Answer> NewAnswer();

  kiln::Routine StartRoutineBody();
  kiln::Routine Checking();
  // Answers its failure (logged, its dialog shown) before the dialog closes.
  kiln::Routine RequestServerVersion(std::shared_ptr<Answer> answer);
  kiln::Routine CopyDecision();
  kiln::Routine Copy(std::vector<VFile> entries);
  kiln::Routine PackageDialog();
  kiln::Routine ResetAssets();
  kiln::Routine NetworkLostDialog();
  kiln::Routine FullDiskDialog(std::string text);
  // Fetches `url` into `path` (written beside it and renamed into place on success) and
  // answers the error text. `maxBytes` bounds the body (0: unbounded); a longer one is a
  // failed fetch.
  kiln::Routine Fetch(std::string url, std::string path, std::uint64_t maxBytes,
                      std::shared_ptr<Answer> answer);
  // Runs `routine` as the current stage of the check and waits for it.
  kiln::RoutineHandle RunStage(kiln::Routine routine);

  // Code-patch stage: true when the patch is being downloaded (its completion resumes).
  bool HandleCodePatch();
  // With a public key: fetches and checks the signed release beside the version info at
  // `versionTmp`, and answers the refusal.
  kiln::Routine RequestRelease(std::string versionTmp, std::shared_ptr<Answer> answer);
  // The server's patch is newer than the package's and the update path's.
  [[nodiscard]] bool PatchWanted() const;
  // Forgets an installed patch whose signature does not verify, before the decision.
  void DropRefusedCodePatch();
  // Hands the patch to the hot-patch runtime only when its signature verifies; a refusal is
  // logged and the package's own code runs.
  void LoadVerifiedCodePatch(const std::string& path);
  // Why the update path cannot take `missing` more bytes (and the disk merge), and the room
  // it needs.
  struct SpaceLack {
    std::string message;
    std::uint64_t needed = 0;
  };
  Result<void, SpaceLack> CheckRoom(std::int64_t missing);
  void OnPatchComplete();
  // Step decision: false when it entered the game; otherwise `_step` tells where to go on.
  bool DecideStep();
  void ResumeCheck();

  Downloader* CreateDownloader(std::string_view name);
  [[nodiscard]] std::string PackageUrl(std::string_view name) const;
  [[nodiscard]] std::string Text(std::string_view key) { return GetText(key); }
  void Log(const std::string& text);

  std::shared_ptr<VersionManagerHost> host_;
  Step _step = Step::Server;
  kiln::Weak<Downloader> _downloader;
  kiln::Weak<Downloader> _dllDownloader;
  kiln::Weak<NetworkMonitor> _monitor;
  kiln::Weak<kiln::GameObject> m_Downloader;
  kiln::Weak<kiln::GameObject> dllDownloaderObj_;
  kiln::Weak<kiln::GameObject> rootObj_;
  DownloaderQueue mainQueue_;
  DownloaderQueue dllQueue_;
  std::unique_ptr<DownloadPreparation> prep_;
  kiln::RoutineHandle _checking, _stage, _setCurrentStep, _resetAssets, _networkDialog;
  bool entered_ = false;
};

}  // namespace hearth::resfw
