/*
 * Wires the client's subsystems together. Small adapters implement the interfaces that the boot,
 * the update and the game manager expect and forward to the asset registry, the Lua manager and
 * the application facade. Creating the Client builds these adapters and installs them in a fixed
 * order; the runtime's state then owns it, and the free functions at the end look it up there. The
 * asset roots are shared: the boot adapter fills them, and the script host reads them when it
 * starts.
 */
#include "hearth/client/client_services.h"

#include "hearth/assets/asset_reset.h"
#include "hearth/assets/assets.h"
#include "hearth/audio/audio_button_click_component.h"
#include "hearth/audio/audio_manager.h"
#include "hearth/boot/app_facade.h"
#include "hearth/boot/boot_host.h"
#include "hearth/boot/script_host.h"
#include "hearth/client/script_notify.h"
#include "hearth/client/update_ui.h"
#include "hearth/client/web_out_assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/asset_script_bundles.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "hearth/ui/click_animation.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/downloader.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/later_update_manager_flow.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/version_manager_host.h"
#include "hearth/update/versions.h"
#include "hearth/update/versions_message_box.h"
#include "hearth/util/utility.h"
#include "kiln/lua/state.h"

namespace hearth {
namespace {

// Script bundles requested under the manifests a reload replaces are requested again.
class ScriptAssetReset final : public resfw::AssetReset {
 public:
  // Dropping the cached script bundles makes the next request go through the new manifests.
  void ClearScripts() override { LumoManager::Clear(); }
};

// The game manager's view of the Lua host.
class LumoScriptHost final : public ScriptHost {
 public:
  kiln::Routine Start() override {
    // Replaces the provisional installation made by the Client constructor, this time with the
    // base path and the manager object. The roots are empty until the boot host's Initialize has
    // run, so the script host has to start after it.
    LumoManager::Install({
        .basePath = ClientRoots().basePath,
        .bundles = std::make_shared<AssetScriptBundleSource>(),
        .managerObject = AppFacade::Instance().AppGameManager(),
    });
    return LumoManager::Start();
  }
  bool isLoad() const override { return LumoManager::isLoad(); }
  void CallFunction(const std::string& funcName) override {
    LumoManager::CallFunction(funcName, {});
  }
  void CallFunction(const std::string& funcName, const std::string& arg) override {
    LumoManager::CallFunction(funcName, {kiln::lua::Value(arg)});
  }
  void DoString(const std::string& chunk, const std::string& chunkName) override {
    // Without a Lua machine the chunk is skipped silently, and a caller sees no exception.
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->DoString(chunk, chunkName);
  }
  void Tick() override {
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->Tick();
  }
};

// The click animations' notifications, to the scripts.
class ScriptObjectNotifier final : public ObjectNotifier {
 public:
  void Notify(const std::string& name, kiln::GameObject* go) override {
    NotifyScriptsOfObject(name, go);
  }
};

// The boot's view of the registry and the audio manager.
class ClientBootHost final : public BootHost {
 public:
  // `roots` is kept by reference and belongs to the Client, so what Initialize writes becomes
  // visible through ClientRoots().
  ClientBootHost(AssetRoots& roots, std::function<void(const std::string&)> gameFailed)
      : roots_(roots), gameFailed_(std::move(gameFailed)) {}

  AssetRoots Initialize() override {
    // The instance is requested before Initialize, and the two paths are read only afterwards.
    resfw::Assets::Instance();
    resfw::Assets::Initialize();
    roots_ = {resfw::Assets::basePath(), resfw::Assets::updatePath()};
    return roots_;
  }
  kiln::Routine InitManifest(bool isReload) override {
    return resfw::Assets::InitManifest(isReload);
  }
  void AddAudioManager(kiln::GameObject& go) override { go.AddComponent<AudioManager>(); }
  void GameFailed(const std::string& why) override {
    // The hook is optional; without one the failure goes no further than this call.
    if (gameFailed_) gameFailed_(why);
  }

 private:
  AssetRoots& roots_;
  std::function<void(const std::string&)> gameFailed_;
};

// The update controller's view of the registry, the facade, the update window and the
// deferred update.
class ClientUpdateHost final : public resfw::VersionManagerHost, public resfw::AppQuit {
 public:
  // The flow is borrowed from the Client, which creates it first. The two hooks are copied, so the
  // caller's ClientHooks need not live on.
  ClientUpdateHost(resfw::LaterUpdateFlow& later, const ClientHooks& hooks)
      : later_(later), quit_(hooks.quit), loadCodePatch_(hooks.loadCodePatch) {}

  kiln::Routine InitManifest(bool isRun) override { return resfw::Assets::InitManifest(isRun); }
  void ClearManifestData() override { resfw::Assets::ClearManifestData(); }
  void StartGame() override { AppFacade::Instance().StartUp(false); }
  void StartLaterUpdate(std::int32_t updateType, const std::string& fileName) override {
    later_.StartLaterUpdateDownload(updateType, fileName);
  }
  float ResizeWindow() override { return Utility::ResizeWindow(); }
  void SelectLanguage(const std::string& language) override { SelectUpdateLanguage(language); }
  std::shared_ptr<UpdateWindowAssets> WindowAssets() override { return windowAssets_; }
  void Quit() override {
    // A given hook replaces the base class's way of quitting entirely; LoadCodePatch below chooses
    // in the same manner.
    if (quit_)
      quit_();
    else
      VersionManagerHost::Quit();
  }
  void LoadCodePatch(const std::string& path) override {
    if (loadCodePatch_)
      loadCodePatch_(path);
    else
      VersionManagerHost::LoadCodePatch(path);
  }

 private:
  resfw::LaterUpdateFlow& later_;
  std::shared_ptr<UpdateWindowAssets> windowAssets_ = RegistryUpdateWindowAssets();
  std::function<void()> quit_;
  std::function<void(const std::string&)> loadCodePatch_;
};

// The deferred updater's files come from the update controller's content server.
class ControllerUrls final : public resfw::DownloadUrls {
 public:
  [[nodiscard]] std::string DownloadUrl(std::string_view fileName) const override {
    return resfw::VersionManager::GetDownloadURL(fileName);
  }
};

// The controller's half of the deferred update; the updater calls back into it when its list
// is done, so it lives as long as the runtime.
std::unique_ptr<resfw::LaterUpdateFlow> MakeLaterUpdateFlow() {
  // The callbacks hold no controller. They look up the current one at each call and do nothing
  // when there is none, so the flow can be built before a controller exists and can outlive it.
  resfw::LaterUpdateFlowHost host;
  host.updateVersionFile = [](std::string_view verType, std::int32_t version) {
    if (auto* controller = resfw::VersionManager::Instance())
      controller->UpdateVersionFile(verType, version);
  };
  host.clearDownloader = [] {
    // Two things may be missing here, the controller and its downloader; either makes the call a
    // no-op.
    if (auto* controller = resfw::VersionManager::Instance())
      if (resfw::Downloader* d = controller->downloader()) d->Clear();
  };
  host.notify = NotifyScripts;
  return std::make_unique<resfw::LaterUpdateFlow>(std::move(host));
}

class Client final : public ClientServices {
 public:
  // Members are initialized in the order of their declaration, not of this list: roots_ and later_
  // must be declared before boot_ and update_, which take references to them.
  explicit Client(ClientHooks hooks)
      : later_(MakeLaterUpdateFlow()),
        boot_(std::make_shared<ClientBootHost>(roots_, hooks.gameFailed)),
        update_(std::make_shared<ClientUpdateHost>(*later_, hooks)) {
    // update_ also implements the quit interface, but it is passed on only when a quit hook was
    // given; otherwise the field is null.
    resfw::Versions::Install({
        .bundleOpener = std::make_shared<resfw::EngineBundleOpener>(),
        .messageBox = std::make_shared<VersionsMessageBox>(),
        .quit = hooks.quit ? update_ : nullptr,
    });
    resfw::Assets::InstallReset(std::make_shared<ScriptAssetReset>());
    // The update reads the language file through the script loader before the game starts it.
    LumoManager::Install({.bundles = std::make_shared<AssetScriptBundleSource>()});
    // Click animations report through this notifier, which hands the object's name and the object
    // itself to the scripts.
    InstallUpdateUi(std::make_shared<ScriptObjectNotifier>());
    resfw::InstallLaterUpdate(std::make_shared<ControllerUrls>());
    // The facade receives factories for the two managers but finished objects for the script host
    // and the boot host. The boot host is the same one that boot() returns, so both write to the
    // same roots.
    AppFacade::Instance().Install({
        .versionManager = ManagerFactory::Of<resfw::VersionManager>(
            std::static_pointer_cast<resfw::VersionManagerHost>(update_)),
        .netManager = ManagerFactory::Of<NetPump>(),
        .scriptHost = std::make_shared<LumoScriptHost>(),
        .boot = boot_,
    });
  }

  std::shared_ptr<BootHost> boot() const override { return boot_; }
  std::shared_ptr<resfw::VersionManagerHost> update() const override { return update_; }
  const AssetRoots& roots() const override { return roots_; }
  resfw::LaterUpdateFlow& laterUpdateFlow() override { return *later_; }

 private:
  // Default values until the boot host's Initialize assigns them.
  AssetRoots roots_;
  std::unique_ptr<resfw::LaterUpdateFlow> later_;
  std::shared_ptr<ClientBootHost> boot_;
  std::shared_ptr<ClientUpdateHost> update_;
};

// Kept in the runtime's state rather than in a global, so each runtime has its own client.
struct ClientState {
  std::unique_ptr<Client> client;
};

}  // namespace

// Calling it again replaces the client, and references obtained from the earlier one become
// invalid.
ClientServices& InstallClientServices(ClientHooks hooks) {
  auto& client = Runtime::Current().State<ClientState>().client;
  // The old client is destroyed before the new one is built. With a plain assignment its
  // destructor would run after the new constructor had already installed its parts. It also means
  // that lookups made during construction find no client.
  client.reset();
  client = std::make_unique<Client>(std::move(hooks));
  return *client;
}

// Answers empty roots while no client is installed, so callers need no null check. The reference
// points into the client and should not be kept across a new installation.
const AssetRoots& ClientRoots() {
  static const AssetRoots kNone;
  const auto& client = Runtime::Current().State<ClientState>().client;
  return client ? client->roots() : kNone;
}

// Null while no client is installed; the Client owns the flow.
resfw::LaterUpdateFlow* ClientLaterUpdateFlow() {
  const auto& client = Runtime::Current().State<ClientState>().client;
  return client ? &client->laterUpdateFlow() : nullptr;
}

// Only reports the patch: the whole file is read to log its size and checksum, and nothing is
// loaded from it. An unreadable file gives a warning and an early return.
void ReportCodePatch(const std::string& path) {
  std::string bytes;
  std::error_code ec;
  auto& log = Runtime::Current().log();
  if (!resfw::ReadFileBytes(path, bytes, ec)) {
    log.Warning("code patch handed over: " + path + " cannot be read");
    return;
  }
  log.Info("code patch handed over: " + path + " (" + std::to_string(bytes.size()) +
           " bytes, CRC-32 " + resfw::HashUtility::GetCRC32Hash(bytes) + ")");
}

}  // namespace hearth
