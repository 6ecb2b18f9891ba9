// The controller's routines: start, the check and its stages, the code patch, the step
// decision, the package copy and the asset reset before the hand-over.

#include <filesystem>
#include <system_error>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/downloader.h"
#include "hearth/update/file_io.h"
#include "hearth/update/free_space.h"
#include "hearth/update/release_trust.h"
#include "hearth/update/update_text.h"
#include "hearth/update/update_window.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/versions.h"
#include "hearth/util/utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "kiln/web/download_handler.h"
#include "kiln/web/web_request.h"

namespace hearth::resfw {
namespace {

namespace fs = std::filesystem;

// The error_code overload turns a failed lookup, such as a denied directory, into false instead of
// an exception, so callers treat an unreadable path like a missing one.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A missing file is not an error here and other failures are dropped, so callers may clean up
// without testing first.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Copies through a sibling and a rename, so the target is never half-written. A missing
// source is the caller's case to handle; every other failure is logged.
bool CopyFile(const std::string& from, const std::string& to) {
  if (!Exists(from)) return false;
  try {
    CopyFileDurably(from, to);
  } catch (const std::exception& e) {
    Runtime::Current().log().Error(std::string("cannot copy ") + from + ": " + e.what());
    return false;
  }
  return true;
}

bool MoveFile(const std::string& from, const std::string& to) {
  if (!Exists(from)) return false;
  try {
    MoveFileDurably(from, to);
  } catch (const std::exception& e) {
    Runtime::Current().log().Error(std::string("cannot move ") + from + ": " + e.what());
    return false;
  }
  return true;
}

// The result is never null: without an installed instance the caller gets a default-constructed
// record.
std::shared_ptr<EnvConfig> Config() {
  auto config = EnvConfig::Instance();
  return config ? config : std::make_shared<EnvConfig>();
}

// A damaged disk must not stop the update: the copy or the download replaces it.
void LoadDiskLogged(const std::string& disk) {
  try {
    if (!Versions::LoadDisk(disk)) Runtime::Current().log().Error("cannot load the disk " + disk);
  } catch (const std::exception& e) {
    Runtime::Current().log().Error(std::string("cannot load the disk: ") + e.what());
  }
}

// Ok when a server's version info is believable; else why not: a version number above
// `bound` or below 0.
Status CheckVersionBounds(const VersionInfo& info, std::uint64_t bound) {
  for (const auto& [key, value] : info.pairs()) {
    if (key == "updateStep" || key == "apkFlag") continue;
    if (value < 0 || static_cast<std::uint64_t>(value) > bound)
      return Error{"version " + key + "=" + std::to_string(value) + " is out of bounds (0 to " +
                   std::to_string(bound) + ")"};
  }
  return {};
}

std::string Num(std::int32_t v) {
  return std::to_string(v);
}

}  // namespace

// Only one stage runs at a time: the previous one is stopped before the new one starts. The
// returned handle is what Checking awaits, so the check goes on when the stage ends.
kiln::RoutineHandle VersionManager::RunStage(kiln::Routine routine) {
  StopRoutine(_stage);
  _stage = StartRoutine(std::move(routine));
  return _stage;
}

std::shared_ptr<VersionManager::Answer> VersionManager::NewAnswer() {
  return std::make_shared<Answer>();
}

kiln::Routine VersionManager::Fetch(std::string url, std::string path, std::uint64_t maxBytes,
                                    std::shared_ptr<Answer> answer) {
  const std::string part = path + std::string(kAtomicSuffix);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  RemoveFile(part);
  std::string error;
  {
    auto request = kiln::WebRequest::Get(url);
    request->SetDownloadHandler(std::make_unique<kiln::DownloadHandlerFile>(part));
    request->SetMaxBodySize(maxBytes);
    request->Send(WebPump::Requests());
    co_await *request;
    error = request->error();
  }
  if (error.empty()) {
    try {
      MoveFileDurably(part, path);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (!error.empty()) {
    RemoveFile(part);
    answer->Set(Error{error});
    co_return;
  }
  answer->Set({});
}

kiln::Routine VersionManager::StartRoutineBody() {
  auto config = Config();
  const auto& store = Versions::state().config;
  _updatePath = store.updatePath;
  _basePath = targetPath = store.basePath;
  if (fs::is_directory(_updatePath + config->versionName()))
    targetPath = _updatePath + config->versionName() + "/";
  fileNamePathInUpdatePath = _updatePath + std::string(Versions::Filename);
  tempFileNamePathInUpdatePath = fileNamePathInUpdatePath + ".tmp";
  fileNamePathInBasePath = _basePath + std::string(Versions::Filename);
  enableVFS = config->enableVFS;

  if (enableVFS) {
    const std::string disk = _updatePath + std::string(Versions::Dataname);
    if (!Exists(disk)) {
      hasCopy() = true;
      // A failed copy leaves no disk; the load below logs it.
      co_await Fetch(PackageUrl(Versions::Dataname), disk, 0, NewAnswer());
    }
    LoadDiskLogged(disk);
  }
  const std::shared_ptr<VersionManagerHost> host = host_;
  co_await host->InitManifest(false);
  host->SelectLanguage("lang");

  if (host->OpenWindow()) {
    const float scale = host->ResizeWindow();
    rootObj_ = OpenUpdateWindow(engine(), scale,
                                {.assets = host->WindowAssets(),
                                 .setListener =
                                     [](IUpdater* updater) {
                                       if (VersionManager* vm = VersionManager::Instance())
                                         vm->listener = updater;
                                     },
                                 .listener = []() -> IUpdater* {
                                   VersionManager* vm = VersionManager::Instance();
                                   return vm ? vm->listener : nullptr;
                                 }});
  }

  Downloader* main = CreateDownloader(kDownloaderName);
  m_Downloader = main->gameObject();
  _downloader = main;
  auto* monitor = main->gameObject()->AddComponent<NetworkMonitor>();
  monitor->listener = this;
  _monitor = monitor;
  mainQueue_.Reset(main);
  std::string cdn = GetDownloadURL("");
  cdn.pop_back();
  prep_ = std::make_unique<DownloadPreparation>(
      PrepareConfig{_updatePath, cdn, config->package, enableVFS}, *this, mainQueue_);
  prep_->SetDllDownloader(&dllQueue_);

  _step = Step::Server;
  StartUpdate();
}

kiln::Routine VersionManager::Checking() {
  std::error_code ec;
  fs::create_directories(_updatePath, ec);
  if (_step == Step::Server) {
    const auto stage = NewAnswer();
    co_await RunStage(RequestServerVersion(stage));
    // A stage stopped before it answered has not failed.
    if (!stage->keepWaiting() && !stage->answer()) co_return;
  }
  if (_step == Step::UpdateDll) {
    DropRefusedCodePatch();
    if (PatchWanted()) {
      // The patch's signature first: the patch download is checked against it.
      const std::string signature =
          std::string(Versions::DllFilename) + std::string(kSignatureSuffix);
      const auto fetched = NewAnswer();
      co_await Fetch(GetDownloadURL(signature), _updatePath + signature, 4096, fetched);
      if (const Status& status = fetched->answer(); !status)
        Runtime::Current().log().Error("no code patch signature: " + status.error().message);
    }
    if (HandleCodePatch()) co_return;  // the patch completion goes on from here
    if (!DecideStep()) co_return;
  }
  if (_step == Step::Copy) {
    co_await RunStage(CopyDecision());
  } else if (_step == Step::UpdateApk) {
    co_await RunStage(PackageDialog());
    co_return;
  }
  if (_step == Step::Coping) {
    std::vector<VFile> entries;
    try {
      entries = Versions::LoadVersions(tempFileNamePathInUpdatePath, false);
    } catch (const std::exception& e) {
      Runtime::Current().log().Error(std::string("cannot read the package list: ") + e.what());
    }
    co_await RunStage(Copy(std::move(entries)));
    if (newResVersion >= _serverVerInfo.ValueOr0("res")) {
      EnterGame();
      co_return;
    }
    _step = Step::Version;
  }
  if (_step == Step::Version) {
    prep_->serverVerInfo = _serverVerInfo;
    prep_->newResVersion = newResVersion;
    co_await RunStage(prep_->RequestVersions());
  }
  if (_step == Step::Prepared) {
    OnProgress(1);
    if (Downloader* d = downloader(); d && d->size() > 0) {
      // An update that cannot fit would fail half-way through the download or the merge.
      while (true) {
        const auto room = CheckRoom(d->size());
        if (room) break;
        Runtime::Current().log().Error(room.error().message);
        bool retry = false;
        auto wait = Versions::ShowMessage(
            Text("903"), FormatText(Text("926"), {Utility::GetDisplaySize(room.error().needed)}),
            Text("907"), Text("905"), [&retry] { retry = true; }, [] {});
        while (wait.Step()) co_await kiln::NextFrame{};
        if (!retry) {
          Quit();
          co_return;
        }
        d = downloader();
        if (!d) co_return;
      }
      bool ok = false;
      auto wait = Versions::ShowMessage(
          Text("903"), FormatText(Text("902"), {Utility::GetDisplaySize(d->size())}), Text("904"),
          Text("905"), [&ok] { ok = true; }, [] {});
      while (wait.Step()) co_await kiln::NextFrame{};
      if (ok)
        StartDownload();
      else
        Quit();
    } else if (d && !d->downloads().empty()) {
      // Every queued file is already whole in its temporary file (an update cut after the
      // last byte): nothing to confirm, but the downloads still verify and install them.
      StartDownload();
    } else {
      prep_->OnComplete();
    }
  }
  if (_step == Step::UpdateApk) co_await RunStage(PackageDialog());
}

kiln::Routine VersionManager::RequestServerVersion(std::shared_ptr<Answer> answer) {
  auto config = Config();
  auto& log = Runtime::Current().log();
  const std::string versionTmp = _updatePath + "version.tmp";
  OnMessage(Text("906"));
  OnProgress(0);
  const std::string url = GetDownloadURL(Versions::VersionFile);
  const Settings& limits = Runtime::Current().settings();
  auto fetched = NewAnswer();
  co_await Fetch(url, versionTmp, limits.versionBytesLimit, fetched);
  Status status = fetched->answer();
  // A number no real release reaches would hold this device above every later version: it is
  // refused like a failed download.
  if (status) {
    status =
        CheckVersionBounds(Versions::GetVersionInfo(versionTmp, true), limits.versionNumberLimit);
    if (!status) RemoveFile(versionTmp);
  }
  SetVerifiedRelease(std::nullopt);
  if (status && !ReleasePublicKey().empty()) {
    const auto release = NewAnswer();
    co_await RequestRelease(versionTmp, release);
    status = release->answer();
    if (!status) RemoveFile(versionTmp);
  }
  if (!status) {
    log.Error(status.error().message + ": " + url);
    bool retry = false;
    answer->Set(status);
    auto wait = Versions::ShowMessage(
        Text("903"), FullDiskText().value_or(Text("908")), Text("907"), Text("905"),
        [&retry] { retry = true; }, [] {});
    while (wait.Step()) co_await kiln::NextFrame{};
    // This request ends with its dialog; a retry is a new check.
    if (retry)
      StartUpdate();
    else
      Quit();
    co_return;
  }

  _serverVerInfo = Versions::GetVersionInfo(versionTmp, true);
  newResVersion = _serverVerInfo.ValueOr0("res");
  Log("服务器res版本号:" + Num(newResVersion) + "\n服务器dll版本号：" +
      Num(_serverVerInfo.ValueOr0("dll")));
  OnMessage(Text("909"));
  OnProgress(0.1f);

  _updateVerInfo = Versions::GetVersionInfo(_updatePath, false);
  Log("更新目录res版本号:" + Num(_updateVerInfo.ValueOr0("res")) + "\n更新目录dll版本号：" +
      Num(_updateVerInfo.ValueOr0("dll")) + "\n更新目录当前更新步骤：" +
      Num(_updateVerInfo.ValueOr0("updateStep")));
  OnMessage(Text("910"));
  OnProgress(0.2f);

  if (!config->initGameRes) {
    fetched = NewAnswer();
    co_await Fetch(PackageUrl(Versions::VersionFile), versionTmp, limits.versionBytesLimit,
                   fetched);
    if (const Status& local = fetched->answer(); !local) {
      log.Error(Text("911"));
      answer->Set(local);
      auto wait = Versions::ShowMessage(Text("903"), Text("911"), Text("904"), Text("905"), {}, {});
      while (wait.Step()) co_await kiln::NextFrame{};
      Quit();
      co_return;
    }
    _baseVerInfo = Versions::GetVersionInfo(versionTmp, true);
  } else {
    _baseVerInfo = Versions::GetVersionInfo(targetPath, false);
  }
  _step = Step::UpdateDll;

  const std::string verBase = _updatePath + "ver.base";
  const std::string versionBase = _updatePath + "version.base";
  if (!Exists(verBase) ||
      Versions::GetVersionInfo(versionBase, true).ValueOr0("res") < _baseVerInfo.ValueOr0("res")) {
    RemoveFile(verBase);
    if (!config->initGameRes) {
      // Without it the comparison reads no base list; nothing more to do here.
      co_await Fetch(PackageUrl(Versions::Filename), verBase, limits.listBytesLimit, NewAnswer());
    } else {
      CopyFile(targetPath + std::string(Versions::Filename), verBase);
    }
    CopyFile(versionTmp, versionBase);
  }

  RemoveFile(versionTmp);
  std::error_code ec;
  fs::create_directories(_updatePath + "extra/" + Num(config->package), ec);
  extraPath = prep_->extraPath();
  extmpPath = prep_->extmpPath();

  const std::string extraHere = _updatePath + extraPath;
  if (config->initGameRes) {
    const std::string packaged = targetPath + extraPath;
    if (!(Exists(extraHere) && GetExtraVersion(extraHere) >= GetExtraVersion(packaged)))
      CopyFile(packaged, extraHere);
  } else {
    fetched = NewAnswer();
    co_await Fetch(PackageUrl(extraPath), extmpPath, limits.listBytesLimit, fetched);
    if (fetched->answer()) {
      if (!Exists(extraHere) || GetExtraVersion(extraHere) < GetExtraVersion(extmpPath))
        CopyFile(extmpPath, extraHere);
    } else {
      RemoveFile(extmpPath);
    }
  }
  answer->Set({});
}

Result<void, VersionManager::SpaceLack> VersionManager::CheckRoom(std::int64_t missing) {
  std::uint64_t disk = 0;
  if (enableVFS) {
    std::error_code ec;
    disk = fs::file_size(_updatePath + std::string(Versions::Dataname), ec);
    if (ec) disk = 0;
  }
  const std::uint64_t needed = SpaceNeeded(missing, disk);
  auto free = FreeSpace(_updatePath);
  if (!free || *free >= needed) return {};
  return SpaceLack{"not enough space for the update: " + std::to_string(needed) +
                       " bytes needed, " + std::to_string(*free) + " free in " + _updatePath,
                   needed};
}

std::optional<std::string> VersionManager::FullDiskText() {
  const Downloader* d = downloader();
  auto room = RoomLacking(_updatePath, d ? d->size() : 0, enableVFS);
  if (!room) return std::nullopt;
  Runtime::Current().log().Error("the update path's file system is full: " + _updatePath);
  return FormatText(Text("926"), {Utility::GetDisplaySize(*room)});
}

void VersionManager::InstallFailed() {
  auto text = FullDiskText();
  if (!text) {
    StartUpdate();
    return;
  }
  StopRoutine(_stage);
  _stage = StartRoutine(FullDiskDialog(std::move(*text)));
}

kiln::Routine VersionManager::FullDiskDialog(std::string text) {
  // Never act on the answer inside the failing install's own call.
  co_await kiln::NextFrame{};
  bool retry = false;
  auto wait = Versions::ShowMessage(
      Text("903"), text, Text("907"), Text("905"), [&retry] { retry = true; }, [] {});
  while (wait.Step()) co_await kiln::NextFrame{};
  if (retry)
    StartUpdate();
  else
    Quit();
}

kiln::Routine VersionManager::RequestRelease(std::string versionTmp,
                                             std::shared_ptr<Answer> answer) {
  const std::string manifestPath = _updatePath + std::string(kReleaseFile) + ".tmp";
  const std::string signaturePath = _updatePath + std::string(kReleaseSignatureFile) + ".tmp";
  const Settings& limits = Runtime::Current().settings();
  auto fetched = NewAnswer();
  co_await Fetch(GetDownloadURL(kReleaseFile), manifestPath, limits.listBytesLimit, fetched);
  Status status = fetched->answer();
  if (status) {
    fetched = NewAnswer();
    co_await Fetch(GetDownloadURL(kReleaseSignatureFile), signaturePath, 4096, fetched);
    status = fetched->answer();
  }
  // A server without a signed release is refused like one with a bad signature.
  if (!status)
    status = Error{"release manifest refused: cannot fetch it: " + status.error().message};
  if (status) {
    std::string manifestText, signatureText;
    std::error_code ec;
    if (!ReadFileBytes(manifestPath, manifestText, ec) ||
        !ReadFileBytes(signaturePath, signatureText, ec)) {
      status = Error{"cannot read the release manifest: " + ec.message()};
    } else {
      // The floor is what this device runs now: an older release is a replay.
      const std::int32_t installed = Versions::GetVersionInfo(_updatePath, false).ValueOr0("res");
      auto manifest = AcceptRelease(manifestText, signatureText, installed, versionTmp);
      if (manifest)
        SetVerifiedRelease(std::move(manifest).value());
      else
        status = manifest.error();
    }
  }
  RemoveFile(manifestPath);
  RemoveFile(signaturePath);
  answer->Set(status);
}

bool VersionManager::PatchWanted() const {
  const std::int32_t s = _serverVerInfo.ValueOr0("dll");
  return _baseVerInfo.ValueOr0("dll") < s && _updateVerInfo.ValueOr0("dll") < s;
}

void VersionManager::DropRefusedCodePatch() {
  const std::int32_t b = _baseVerInfo.ValueOr0("dll");
  const std::int32_t s = _serverVerInfo.ValueOr0("dll");
  const std::int32_t u = _updateVerInfo.ValueOr0("dll");
  if (!(u >= s && b != u) || u <= 0) return;
  const std::string path = _updatePath + std::string(Versions::DllFilename);
  const Status trust = CheckInstalledCodePatch(path);
  if (trust) return;
  // A patch changed on disk is never loaded: it is forgotten, so the decision below fetches
  // the server's (checked again) when one is newer than the package's.
  Runtime::Current().log().Error("the code patch in the update path is refused: " +
                                 trust.error().message);
  RemoveFile(path);
  RemoveFile(path + std::string(kSignatureSuffix));
  UpdateVersionFile("dll", 0);
  _updateVerInfo.Set("dll", 0);
}

void VersionManager::LoadVerifiedCodePatch(const std::string& path) {
  if (const Status trust = CheckInstalledCodePatch(path); !trust) {
    Runtime::Current().log().Error("the code patch is refused: " + trust.error().message);
    return;
  }
  host_->LoadCodePatch(path);
}

bool VersionManager::HandleCodePatch() {
  const std::int32_t b = _baseVerInfo.ValueOr0("dll");
  const std::int32_t s = _serverVerInfo.ValueOr0("dll");
  const std::int32_t u = _updateVerInfo.ValueOr0("dll");
  const std::string name(Versions::DllFilename);
  if (b < s && u < s) {
    Log("下载dll");
    // A check restarted during the patch download starts the patch again.
    if (kiln::GameObject* old = dllDownloaderObj_.get()) engine().Destroy(old);
    Downloader* d = CreateDownloader(kDllDownloaderName);
    dllDownloaderObj_ = d->gameObject();
    _dllDownloader = d;
    dllQueue_.Reset(d);
    d->onFinished = [this] { OnPatchComplete(); };
    dllQueue_.AddApkDownload(GetDownloadURL(name), name, _updatePath + name, "123dc", 1000, true);
    dllQueue_.StartDownload();
    return true;
  }
  if (b >= s && u < b) {
    Log("更新更新目录dll版本");
    UpdateVersionFile("dll", b);
  } else if (u >= s && b != u) {
    Log("读取更新目录dll");
    LoadVerifiedCodePatch(_updatePath + name);
  }
  return false;
}

void VersionManager::OnPatchComplete() {
  Downloader* d = dllDownloader();
  if (!d || d->downloads().empty() || !d->downloads().front()->isDll) return;
  d->Clear();
  // Destroyed at the end of the frame: its own update is still on the stack.
  engine().Destroy(d->gameObject());
  _dllDownloader = nullptr;
  dllQueue_.Reset(nullptr);
  const std::string path = _updatePath + std::string(Versions::DllFilename);
  if (const Status trust = CheckInstalledCodePatch(path); !trust) {
    // Checked as it arrived and changed since: forgotten, and the check starts again.
    Runtime::Current().log().Error("the code patch is refused: " + trust.error().message);
    RemoveFile(path);
    StartUpdate();
    return;
  }
  UpdateVersionFile("dll", _serverVerInfo.ValueOr0("dll"));
  host_->LoadCodePatch(path);
  if (DecideStep()) ResumeCheck();
}

bool VersionManager::DecideStep() {
  const std::int32_t u = _updateVerInfo.ValueOr0("res");
  const std::int32_t s = _serverVerInfo.ValueOr0("res");
  const std::int32_t st = _updateVerInfo.ValueOr0("updateStep");
  const std::int32_t b = _baseVerInfo.ValueOr0("res");
  const std::int32_t f = _baseVerInfo.ValueOr0("apkFlag");
  const std::string apkKey = "apk" + Num(f);
  const std::int32_t pa = _baseVerInfo.ValueOr0(apkKey);
  const std::int32_t pd = _baseVerInfo.ValueOr0("dll");
  Log("本地资源版本号:" + Num(b) + "\n本地apk版本号：" + Num(pa) + "\n本地dll版本号：" + Num(pd));
  OnVersion(Num(b));
  const std::int32_t sa = _serverVerInfo.ValueOr0(apkKey);
  Log("服务器apk资源版本号:" + Num(sa));
  if (sa > pa) {
    _step = Step::UpdateApk;
    return true;
  }
  // Installed content above both the server's and the package's came from a server that has
  // since gone back (or from a bad one): the server's list is compared and installed again,
  // or this device would stay on it for good.
  // "downloaded" exists after every start that reached the game; lost or garbled, the
  // client would take the package's old files for the installed ones. The check's file
  // decision registers again what the update path holds and fetches what it lacks.
  const bool listLost = st >= 1 && !Versions::IsDownloadedListUsable();
  if (listLost) Runtime::Current().log().Error("the downloaded list is lost or damaged: rebuilt");
  // Installed files that failed to load are fetched again by a full check.
  const bool damaged = Exists(_updatePath + std::string(Versions::DamagedFile));
  if (st <= 0 || u < s || u < b || (u > s && u > b) || listLost || damaged) {
    _step = Step::Copy;
    return true;
  }
  EnterGame();
  return false;
}

// Both buttons have empty callbacks, so any answer ends in Quit.
kiln::Routine VersionManager::PackageDialog() {
  auto wait = Versions::ShowMessage(Text("903"), "请换包更新", "确定", "取消", {}, {});
  while (wait.Step()) co_await kiln::NextFrame{};
  Quit();
}

kiln::Routine VersionManager::CopyDecision() {
  const std::int32_t u = _updateVerInfo.ValueOr0("res");
  const std::int32_t b = _baseVerInfo.ValueOr0("res");
  if (u < b) {
    newResVersion = b;
    if (!Config()->initGameRes) {
      const auto fetched = NewAnswer();
      co_await Fetch(PackageUrl(Versions::Filename), tempFileNamePathInUpdatePath,
                     Runtime::Current().settings().listBytesLimit, fetched);
      if (fetched->answer()) {
        _step = Step::Coping;
      } else {
        Log("本地资源ver获取失败");
        _step = Step::Version;
      }
    } else {
      _step = CopyFile(targetPath + std::string(Versions::Filename), tempFileNamePathInUpdatePath)
                  ? Step::Coping
                  : Step::Version;
    }
    co_return;
  }
  newResVersion = u;
  _step = Step::Version;
}

kiln::Routine VersionManager::Copy(std::vector<VFile> entries) {
  if (!enableVFS) {
    hasCopy() = true;
    MoveFile(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath);
    UpdateVersionFile("updateStep", 0);
    co_return;
  }
  if (!hasCopy() && !entries.empty()) {
    OnMessage(Text("925"));
    const std::string disk = _updatePath + entries.front().name;
    const auto fetched = NewAnswer();
    co_await Fetch(PackageUrl(entries.front().name), disk, 0, fetched);
    if (const Status& status = fetched->answer(); !status) {
      Runtime::Current().log().Error(status.error().message + ": " + entries.front().name);
      _step = Step::Version;
      co_return;
    }
    hasCopy() = true;
    // The disk loaded at start is the one just replaced.
    LoadDiskLogged(disk);
  }
  MoveFile(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath);
  const VersionEntry done[] = {{"res", newResVersion}, {"updateStep", 3}};
  UpdateVersionEntries(done);
}

kiln::Routine VersionManager::ResetAssets() {
  auto& store = Versions::state();
  try {
    auto list = Versions::LoadVersions(fileNamePathInUpdatePath, true);
    Versions::GetDownloadedList();
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i].updateType == static_cast<std::int32_t>(UpdateType::laterUpdate) &&
          !Versions::IsDownloaded(list[i].name))
        store.later.laterUpdateFileList[list[i].name] = list[i];
  } catch (const std::exception& e) {
    Runtime::Current().log().Warning(std::string("no later-update list: ") + e.what());
  }
  const std::shared_ptr<VersionManagerHost> host = host_;
  co_await host->InitManifest(true);
  host->SelectLanguage("lang");
  entered_ = true;
  host->StartGame();
  Log("更新完成，销毁updatewindow");
  if (kiln::GameObject* root = rootObj_.get()) engine().Destroy(root);
  if (NetworkMonitor* monitor = _monitor.get()) engine().Destroy(monitor);
  auto config = Config();
  if (config->checkVersion && !config->enableVFS) host->StartLaterUpdate(2, "");
  co_await kiln::NextFrame{};
}

}  // namespace hearth::resfw
