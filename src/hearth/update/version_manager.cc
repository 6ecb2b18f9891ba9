// The controller's lifecycle, its reports, the version file and the network watch.

#include "hearth/update/version_manager.h"

#include <cstdio>
#include <filesystem>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/downloader.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/message_box_view.h"
#include "hearth/update/update_text.h"
#include "hearth/update/update_texts.h"
#include "hearth/update/update_window.h"
#include "hearth/update/versions.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace hearth::resfw {
namespace {

struct VersionManagerState {
  kiln::Weak<VersionManager> instance;
  bool hasCopy = false;
};

VersionManagerState& ManagerState() {
  return Runtime::Current().State<VersionManagerState>();
}

}  // namespace

VersionManager* VersionManager::Instance() {
  return ManagerState().instance.get();
}

bool& VersionManager::hasCopy() {
  return ManagerState().hasCopy;
}

// Without a config the base is empty and the result is "/" plus the filename. With base "cdn/" and
// filename "ver" it is "cdn/ver".
std::string VersionManager::GetDownloadURL(std::string_view filename) {
  auto config = EnvConfig::Instance();
  std::string base = config ? config->cdnUrl() : std::string();
  // cdnUrl ends with "/"; one separator is enough.
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + std::string(filename);
}

std::int32_t VersionManager::GetExtraVersion(const std::string& path) {
  return ReadExtraListVersion(path);
}

VersionManager::VersionManager() : VersionManager(nullptr) {}

VersionManager::VersionManager(std::shared_ptr<VersionManagerHost> host)
    : host_(host ? std::move(host) : std::make_shared<VersionManagerHost>()) {}
VersionManager::~VersionManager() = default;

// Before a preparation exists this refers to a shared empty list, so callers need no null check.
// Otherwise the reference points into prep_ and must not be kept past OnDestroy.
const std::vector<VFile>& VersionManager::versions() const {
  static const std::vector<VFile> kNone;
  return prep_ ? prep_->_versions : kNone;
}

void VersionManager::Awake() {
  ManagerState().instance = kiln::Weak<VersionManager>(this);
}

void VersionManager::Start() {
  StartRoutine(StartRoutineBody());
}

void VersionManager::OnDestroy() {
  prep_.reset();
  // The component can be destroyed when no runtime is current, and ManagerState needs one.
  if (!Runtime::HasCurrent()) return;
  // Unregisters only itself; a newer controller that has taken the slot in Awake stays registered.
  if (ManagerState().instance.get() == this) ManagerState().instance = {};
}

void VersionManager::Log(const std::string& text) {
  Runtime::Current().log().Info(text);
}

std::string VersionManager::GetText(std::string_view key) {
  return UpdateText(std::string(key));
}

void VersionManager::OnStart() {
  if (listener) listener->OnStart();
}
void VersionManager::OnMessage(const std::string& msg) {
  if (listener) listener->OnMessage(msg);
}
void VersionManager::OnProgress(float progress) {
  if (listener) listener->OnProgress(progress);
}
void VersionManager::OnVersion(const std::string& ver) {
  if (listener) listener->OnVersion(ver);
}

// Starts the check over from the server step. The step is set and the old stage and check are
// stopped before the new routine starts, so two checks never run side by side.
void VersionManager::StartUpdate() {
  OnStart();
  _step = Step::Server;
  StopRoutine(_stage);
  StopRoutine(_checking);
  _checking = StartRoutine(Checking());
}

// Unlike StartUpdate, keeps _step, so the new check routine goes on from the step already reached.
void VersionManager::ResumeCheck() {
  StopRoutine(_checking);
  _checking = StartRoutine(Checking());
}

// Leaves _step as it is and does not stop the hand-over or the network dialog routine.
void VersionManager::StopProcess() {
  StopRoutine(_setCurrentStep);
  StopRoutine(_stage);
  StopRoutine(_checking);
  if (Downloader* d = downloader()) d->Stop();
}

void VersionManager::EnterGame() {
  StopRoutine(_resetAssets);
  _resetAssets = StartRoutine(ResetAssets());
  if (Downloader* d = downloader()) d->Clear();
}

void VersionManager::StartDownload() {
  if (prep_) prep_->StartDownload();
}

void VersionManager::Quit() {
  host_->Quit();
}

void VersionManager::UpdateVersionFile(std::string_view verType, std::int32_t version) {
  const VersionEntry entry{verType, version};
  UpdateVersionEntries({&entry, 1});
}

// Reads the version file, lays the entries over it and writes it back once, so keys not named in
// the entries keep their values. Passing several entries together saves a rewrite for each.
void VersionManager::UpdateVersionEntries(std::span<const VersionEntry> entries) {
  VersionInfo info = Versions::GetVersionInfo(_updatePath, false);
  for (const auto& e : entries) {
    const std::string value = std::to_string(e.version);
    Log(FormatText(Text("918"), {e.verType, value}));
    // Only the resource version is passed on to the listener; other keys are just logged.
    if (e.verType == "res") OnVersion(value);
    info.Set(e.verType, e.version);
  }
  try {
    Versions::UpdateVersionInfo(info, _updatePath);
  } catch (const std::exception& e) {
    // A failed write is logged and not thrown, and _updateVerInfo still takes the new values
    // below, so this run goes on with them.
    Runtime::Current().log().Error(std::string("cannot write the version file: ") + e.what());
  }
  _updateVerInfo = std::move(info);
}

void VersionManager::OnClear() {
  OnMessage(Text("922"));
  OnProgress(0);
  if (prep_) prep_->_versions.clear();
  if (Downloader* d = downloader()) d->Clear();
  _step = Step::Server;
  host_->ClearManifestData();
  if (listener) listener->OnClear();
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(_updatePath) / Versions::VersionFile, ec);
}

void VersionManager::OnReachablityChanged(kiln::NetworkReachability reachability) {
  _reachabilityChanged = true;
  // Runs on every change, even from one usable network to another, so a running download is
  // stopped before it is restarted below.
  if (_step == Step::Downloading)
    if (Downloader* d = downloader()) d->Stop();
  if (reachability != kiln::NetworkReachability::NotReachable) {
    // The loss dialog must not answer for itself when the boxes close under it.
    StopRoutine(_networkDialog);
    // A download in progress is restarted by the downloader itself; in any other step the whole
    // check starts again from the server.
    if (_step == Step::Downloading) {
      if (Downloader* d = downloader()) d->Restart();
    } else {
      StartUpdate();
    }
    _reachabilityChanged = false;
    hearth::MessageBox::CloseAll();
    return;
  }
  // Replaces a dialog routine still waiting from an earlier loss, so only one can act on the
  // answer.
  StopRoutine(_networkDialog);
  _networkDialog = StartRoutine(NetworkLostDialog());
}

// The buttons only set flags; the routine polls the box once a frame and acts after it has
// finished. The flags live in the coroutine frame, so the references stay valid while it is
// suspended. If neither flag is set, nothing is restarted and _reachabilityChanged stays true.
kiln::Routine VersionManager::NetworkLostDialog() {
  bool retry = false, quit = false;
  auto wait = Versions::ShowMessage(
      Text("903"), Text("919"), Text("920"), Text("905"), [&retry] { retry = true; },
      [&quit] { quit = true; });
  while (wait.Step()) co_await kiln::NextFrame{};
  if (quit) {
    Quit();
    co_return;
  }
  if (retry) {
    if (_step == Step::Downloading) {
      if (Downloader* d = downloader()) d->Restart();
    } else {
      StartUpdate();
    }
    _reachabilityChanged = false;
  }
}

// The downloader sits on its own game object and may outlive the controller, so its callbacks hold
// a weak reference and do nothing once the controller is gone.
Downloader* VersionManager::CreateDownloader(std::string_view name) {
  kiln::GameObject* object = engine().CreateGameObject(std::string(name));
  auto* d = object->AddComponent<Downloader>();
  kiln::Weak<VersionManager> self(this);
  d->seams.stopProcess = [self] {
    if (auto* vm = self.get()) vm->StopProcess();
  };
  d->seams.startUpdate = [self] {
    if (auto* vm = self.get()) vm->StartUpdate();
  };
  d->seams.quit = [self] {
    if (auto* vm = self.get()) vm->Quit();
  };
  d->seams.closeAllMessageBoxes = [] { hearth::MessageBox::CloseAll(); };
  d->seams.text = [](std::string key) { return UpdateText(key); };
  return d;
}

// A location that already has a scheme is returned unchanged. Otherwise it is made absolute and
// percent-encoded byte by byte: a space becomes "%20", and "é" in UTF-8 becomes "%C3%A9". Slashes
// stay as path separators.
std::string VersionManager::PackageUrl(std::string_view name) const {
  const std::string location = _basePath + std::string(name);
  if (location.find("://") != std::string::npos) return location;
  std::string path = std::filesystem::absolute(location).string();
  std::string url = "file://";
  // Must be unsigned: std::isalnum is undefined for negative values other than EOF, and a
  // sign-extended byte would print as more than two hex digits.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      // Holds the percent sign, two hex digits and the terminating null.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      url += buf;
    }
  }
  return url;
}

}  // namespace hearth::resfw
