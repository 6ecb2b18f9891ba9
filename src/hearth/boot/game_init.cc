#include "hearth/boot/game_init.h"

#include <filesystem>
#include <stdexcept>

#include "hearth/boot/app_facade.h"
#include "hearth/boot/package_copy.h"
#include "hearth/boot/zip_extract.h"
#include "hearth/config/client_config.h"
#include "hearth/config/sdk_config.h"
#include "hearth/diag/bugly_manager.h"
#include "hearth/diag/out_log.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/ui/event_trigger_listener.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "kiln/web/web_form.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using resfw::HashUtility;
using resfw::Versions;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The error code overload keeps a missing or locked file from throwing; the result is ignored on
// purpose.
void RemoveIfExists(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A copy from the package is written beside its target and replaces it only once it is on the
// device, so a power cut never leaves a short file that a later start takes for a whole one.
// The copy's or the move's error, or empty.
std::string PlaceCopy(const std::string& copyError, const std::string& partial,
                      const std::string& target) {
  if (copyError.empty()) {
    try {
      resfw::MoveFileDurably(partial, target);
      return {};
    } catch (const std::exception& e) {
      RemoveIfExists(partial);
      return e.what();
    }
  }
  RemoveIfExists(partial);
  return copyError;
}

std::string Partial(const std::string& target) {
  return target + std::string(resfw::kAtomicSuffix);
}

// For the copies a package may lack: a failed copy is dropped as before, a failed move logged.
void PlaceOptionalCopy(const std::string& copyError, const std::string& target, kiln::Log& log) {
  if (!copyError.empty()) {
    RemoveIfExists(Partial(target));
    return;
  }
  if (auto why = PlaceCopy({}, Partial(target), target); !why.empty())
    log.Error("cannot copy " + target + ": " + why);
}

std::string Trim(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and the last is 3, so 2
  // characters are kept. Text of nothing but whitespace has already returned empty.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The "res" entry of a version file; 0 when the file or the entry is missing.
std::int32_t ResVersion(const std::string& path) {
  return Versions::GetVersionInfo(path, true).ValueOr0(Versions::Dataname);
}

}  // namespace

GameInit::GameInit()
    : EnvConfig(std::make_shared<hearth::EnvConfig>()), host_(std::make_shared<BootHost>()) {}

GameInit::GameInit(GameInitValues values, std::shared_ptr<BootHost> host)
    : centerServerType(values.centerServerType),
      resServerType(values.resServerType),
      EnvConfig(std::make_shared<hearth::EnvConfig>(std::move(values.config))),
      host_(host ? std::move(host) : std::make_shared<BootHost>()) {}

void GameInit::Awake() {
  kiln::Application& app = engine().application();
  app.SetRunInBackground(true);
  app.SetSleepTimeout(kiln::SleepTimeout::NeverSleep);
  // Published here so that code running before Start, or outside this component, reaches the same
  // record that Boot later changes.
  hearth::EnvConfig::SetInstance(EnvConfig);
  // Both switches are forced on, whatever values the component was created with.
  EnvConfig->loadResFromAssetBundle = true;
  EnvConfig->loadLuaFromAssetBundle = true;
}

void GameInit::Start() {
  StartRoutine(Boot());
}

void GameInit::ReadConfig(const std::string& desFileName) {
  ReadSdkConfig(desFileName, *EnvConfig, engine().log(), [this](bool on) { OutLogEnable(on); });
}

void GameInit::OutLogEnable(bool isDebug) {
  EnvConfig->isDebug = isDebug;
  OutLog* console = GetComponent<OutLog>();
  if (isDebug) {
    if (!console || console->isDestroying()) console = gameObject()->AddComponent<OutLog>();
    console->Bind(AppFacade::Instance().scriptHost(), [](const kiln::Vector2& at) {
      return EventTriggerListener::GetClickUiNames(at, nullptr);
    });
    console->SetEnabled(true);
  } else if (console) {
    console->DestroyOutLog();
  }
}

std::optional<std::string> GameInit::GetServerUrl(int netType, bool isResServer) {
  return hearth::GetServerUrl(netType, isResServer);
}

std::optional<std::string> GameInit::GetUploadUrl(int netType) {
  return hearth::GetUploadUrl(netType);
}

void GameInit::BuglyInit() {
  const hearth::EnvConfig& config = *EnvConfig;
  if (!config.isOpenBugly) return;
  const std::string appId = Trim(config.buglyAndroidId);
  if (appId.empty()) return;
  try {
    BuglyManager& bugly = BuglyManager::Instance();
    const std::string package = std::to_string(config.package);
    bugly.Init(package, false, true, appId, false, 0);
    bugly.SetUserId(config.channel + "+" + package);
  } catch (const std::exception& e) {
    engine().log().Error(std::string("Bugly Init Error：") + e.what());
  }
}

void GameInit::HandOver() {
  state_ = BootState::HandedOver;
  host_->StartUp(EnvConfig->checkVersion);
}

kiln::Routine GameInit::Boot() {
  // The host is shared with the facade; keep it for the whole routine.
  const std::shared_ptr<BootHost> host = host_;
  kiln::Log& log = engine().log();
  // The record is shared with the scripts; keep it alive for the whole routine.
  const std::shared_ptr<hearth::EnvConfig> keep = EnvConfig;
  hearth::EnvConfig& config = *keep;

  const AssetRoots roots = host->Initialize();
  if (PlatformUtility::IsWindows()) {
    config.checkVersion = false;
    config.enableVFS = false;
    config.loadAssetBundleFromCDN = false;
  }
  FillEmptyEndpoints(config, centerServerType, resServerType);
  const std::string basePath = roots.basePath;
  const std::string& updatePath = roots.updatePath;
  auto& store = Versions::state().config;
  store.basePath = basePath;
  store.updatePath = updatePath;
  store.enableVFS = config.enableVFS;
  store.initGameRes = config.initGameRes;

  if (config.initGameRes) {
    // The index alone decides: a first start cut short after it never copies the rest.
    const std::string index = HashUtility::GetHashName(Versions::IndexFile);
    // So the index is placed last, once every part it names is on the device.
    if (!Exists(updatePath + index)) {
      for (int n = 1; n <= Versions::ResNum; ++n) {
        const std::string name = updatePath + HashUtility::GetHashName(std::to_string(n));
        auto part =
            CopyFromPackage(basePath + HashUtility::GetHashName(std::to_string(n)), Partial(name));
        co_await *part;
        PlaceOptionalCopy(part->error(), name, log);
      }
      auto copy = CopyFromPackage(basePath + index, Partial(updatePath + index));
      co_await *copy;
      PlaceOptionalCopy(copy->error(), updatePath + index, log);
    }
    Versions::InitGameRes(updatePath);
  }

  host->PreloadShader();
  kiln::GameObject* audio = engine().CreateGameObject("AudioManager");
  engine().DontDestroyOnLoad(audio);
  host->AddAudioManager(*audio);

  if (!config.initGameRes) {
    const std::string sdkConfig = updatePath + "sdkConfig.txt";
    auto copy = CopyFromPackage(basePath + "sdkConfig.txt", sdkConfig);
    co_await *copy;
    if (copy->error().empty())
      ReadConfig(sdkConfig);
    else
      log.Info(copy->error() + copy->url());
  }

  {
    const ClientConfigRequest request = BuildClientConfigRequest(config);
    kiln::WebForm form;
    for (const auto& [name, value] : request.form) form.AddField(name, value);
    auto post = kiln::WebRequest::Post(request.url, form);
    post->SetTimeout(clientConfigTimeout);
    post->Send(WebPump::Requests());
    co_await *post;
    ApplyClientConfigReply(config, post->error(), std::string(post->downloadHandler()->text()),
                           log);
  }

  BuglyInit();

  if (config.enableHDR != 0) {
    config.checkVersion = false;
  } else if (config.initGameRes) {
    // Without a version the update path itself would count as unpacked: never the zip.
    const std::string target = updatePath + config.versionName() + "/";
    if (!Exists(target)) {
      // Unpacked beside its place and renamed in whole: a start cut while unpacking leaves no
      // per-version directory, so the next start unpacks again.
      const std::string staging =
          updatePath + config.versionName() + std::string(resfw::kAtomicSuffix) + "/";
      std::error_code ec;
      fs::remove_all(staging, ec);
      fs::create_directories(staging, ec);
      const std::string zip = staging + HashUtility::GetHashName(Versions::OtherFile);
      auto copy = CopyFromPackage(basePath + HashUtility::GetHashName(Versions::OtherFile), zip);
      co_await *copy;
      // A broken archive is logged by UnZipFile; the boot reads what it could unpack.
      if (copy->error().empty()) (void)UnZipFile(zip, staging, log);
      RemoveIfExists(zip);
      try {
        resfw::MoveDirectoryDurably(fs::path(staging).parent_path(),
                                    fs::path(target).parent_path());
      } catch (const std::exception& e) {
        log.Error(std::string("cannot place the version directory: ") + e.what());
        fs::remove_all(staging, ec);
      }
    }
    ReadConfig(target + "sdkConfig.txt");
  } else {
    const std::string tmp = updatePath + "version.tmp";
    auto copy = CopyFromPackage(basePath + std::string(Versions::VersionFile), tmp);
    co_await *copy;
    const std::int32_t packaged = copy->error().empty() ? ResVersion(tmp) : 0;
    const std::string base = updatePath + "version.base";
    const bool hasBase = Exists(base);
    std::int32_t installed = 0;
    if (hasBase) {
      // A damaged "version.base" tells nothing; the update path's own "version" holds at
      // least what the updates installed, so a newer manifest is not replaced by an older one.
      const auto recorded = Versions::GetVersionInfo(base, true).Get(Versions::Dataname);
      installed =
          recorded ? *recorded : ResVersion(updatePath + std::string(Versions::VersionFile));
    }
    if (!hasBase || installed < packaged) {
      const std::string target = updatePath + "manifest.kiln3d";
      auto manifest = CopyFromPackage(basePath + "manifest.kiln3d", Partial(target));
      co_await *manifest;
      PlaceOptionalCopy(manifest->error(), target, log);
    }
    RemoveIfExists(tmp);
  }

  if (!config.checkVersion && config.enableVFS) {
    const std::string disk = updatePath + std::string(Versions::Dataname);
    if (!Exists(disk)) {
      // Written beside the disk and renamed on success, so a cut copy never leaves a
      // truncated disk that a later start would take for a whole one.
      const std::string partial = disk + ".part";
      auto copy = CopyFromPackage(basePath + std::string(Versions::Dataname), partial);
      co_await *copy;
      const std::string why = PlaceCopy(copy->error(), partial, disk);
      if (!why.empty()) {
        error_ = copy->error().empty() ? "res: " + why : why;
        state_ = BootState::Failed;
        log.Error(error_);
        co_return;
      }
    }
    try {
      if (!Versions::LoadDisk(disk)) log.Error("LoadDisk failed: " + disk);
    } catch (const std::exception& e) {
      log.Error("LoadDisk failed: " + disk + ": " + e.what());
    }
  }
  co_await host->InitManifest(false);
  HandOver();
}

}  // namespace hearth
