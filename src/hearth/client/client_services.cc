#include "hearth/client/client_services.h"

#include "hearth/assets/asset_reset.h"
#include "hearth/assets/assets.h"
#include "hearth/audio/audio_button_click_component.h"
#include "hearth/audio/audio_manager.h"
#include "hearth/boot/app_facade.h"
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
#include "hearth/update/later_update_manager_flow.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/versions.h"
#include "hearth/update/versions_message_box.h"
#include "kiln/lua/state.h"

namespace hearth {
namespace {

struct ClientState {
  AssetRoots roots;
  // The controller's half of the deferred update; the updater calls back into it when its
  // list is done, so it lives as long as the runtime.
  std::unique_ptr<resfw::LaterUpdateFlow> laterFlow;
};

resfw::LaterUpdateFlow& MakeLaterUpdateFlow() {
  resfw::LaterUpdateFlowHost host;
  host.updateVersionFile = [](std::string_view verType, std::int32_t version) {
    if (auto* controller = resfw::VersionManager::Instance())
      controller->UpdateVersionFile(verType, version);
  };
  host.clearDownloader = [] {
    if (auto* controller = resfw::VersionManager::Instance())
      if (resfw::Downloader* d = controller->downloader()) d->Clear();
  };
  host.notify = NotifyScripts;
  auto& flow = Runtime::Current().State<ClientState>().laterFlow;
  flow = std::make_unique<resfw::LaterUpdateFlow>(std::move(host));
  return *flow;
}

// Script bundles requested under the manifests a reload replaces are requested again.
class ScriptAssetReset final : public resfw::AssetReset {
 public:
  void ClearScripts() override { LumoManager::Clear(); }
};

// The game manager's view of the Lua host.
class LumoScriptHost final : public ScriptHost {
 public:
  kiln::Routine Start() override {
    LumoConfig& config = LumoManager::state().config;
    const AssetRoots& roots = ClientRoots();
    config.basePath = roots.basePath;
    config.bundles = std::make_shared<AssetScriptBundleSource>();
    config.managerObject = AppFacade::Instance().AppGameManager();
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
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->DoString(chunk, chunkName);
  }
  void Tick() override {
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->Tick();
  }
};

}  // namespace

resfw::LaterUpdateFlow* ClientLaterUpdateFlow() {
  return Runtime::Current().State<ClientState>().laterFlow.get();
}

const AssetRoots& ClientRoots() {
  return Runtime::Current().State<ClientState>().roots;
}

void InstallClientServices() {
  BootServices& services = BootServices::Current();
  services.initialize = [] {
    resfw::Assets::Instance();
    resfw::Assets::Initialize();
    AssetRoots roots{resfw::Assets::basePath(), resfw::Assets::updatePath()};
    Runtime::Current().State<ClientState>().roots = roots;
    resfw::Versions::state().config.bundleOpener = std::make_shared<resfw::EngineBundleOpener>();
    return roots;
  };
  services.initManifest = [](bool isRun) { return resfw::Assets::InitManifest(isRun); };
  services.addAudioManager = [](kiln::GameObject& go) { go.AddComponent<AudioManager>(); };
  ClickAnimation::services().notify = [](const std::string& name, kiln::GameObject* go) {
    NotifyScriptsOfObject(name, go);
  };
  RegisterAudioComponents(*resfw::Assets::componentRegistry());
  resfw::Assets::InstallReset(std::make_shared<ScriptAssetReset>());
  // The update reads the language file through the script loader before the game starts it.
  LumoManager::state().config.bundles = std::make_shared<AssetScriptBundleSource>();
  InstallUpdateUi();
  AppFacade& facade = AppFacade::Instance();
  facade.scriptHost = std::make_shared<LumoScriptHost>();
  facade.netManager = ManagerFactory::Of<NetPump>();
  facade.versionManager = ManagerFactory::Of<resfw::VersionManager>();
  resfw::Versions::state().config.messageBox = std::make_shared<VersionsMessageBox>();
  auto& update = resfw::VersionManager::services();
  update.initManifest = [](bool isRun) { return resfw::Assets::InitManifest(isRun); };
  update.clearManifestData = [] { resfw::Assets::ClearManifestData(); };
  update.startGame = [] { AppFacade::Instance().StartUp(false); };
  resfw::InstallLaterUpdate(
      [](std::string_view name) { return resfw::VersionManager::GetDownloadURL(name); });
  update.startLaterUpdate = [&flow = MakeLaterUpdateFlow()](std::int32_t updateType,
                                                            const std::string& fileName) {
    flow.StartLaterUpdateDownload(updateType, fileName);
  };
}

}  // namespace hearth
