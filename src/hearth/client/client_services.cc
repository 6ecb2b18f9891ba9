#include "hearth/client/client_services.h"

#include "hearth/boot/app_facade.h"
#include "hearth/boot/script_host.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/net_pump.h"
#include "kiln/lua/state.h"

namespace hearth {
namespace {

struct ClientState {
  AssetRoots roots;
};

// The game manager's view of the Lua host.
class LumoScriptHost final : public ScriptHost {
 public:
  kiln::Routine Start() override {
    LumoConfig& config = LumoManager::state().config;
    const AssetRoots& roots = ClientRoots();
    config.basePath = roots.basePath;
    config.bundles = std::make_shared<FileScriptBundleSource>(roots.basePath, roots.updatePath);
    config.managerObject = AppFacade::Instance().AppGameManager();
    return LumoManager::Start();
  }
  bool isLoad() const override { return LumoManager::isLoad(); }
  void CallFunction(const std::string& funcName) override {
    LumoManager::CallFunction(funcName, {});
  }
  void DoString(const std::string& chunk, const std::string& chunkName) override {
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->DoString(chunk, chunkName);
  }
  void Tick() override {
    if (kiln::lua::State* lua = LumoManager::luaEnv()) lua->Tick();
  }
};

}  // namespace

const AssetRoots& ClientRoots() {
  return Runtime::Current().State<ClientState>().roots;
}

void InstallClientServices() {
  BootServices& services = BootServices::Current();
  auto initialize = services.initialize;
  services.initialize = [initialize] {
    AssetRoots roots = initialize ? initialize() : BootServices::DefaultRoots();
    Runtime::Current().State<ClientState>().roots = roots;
    return roots;
  };
  AppFacade& facade = AppFacade::Instance();
  facade.scriptHost = std::make_shared<LumoScriptHost>();
  facade.netManager = ManagerFactory::Of<NetPump>();
}

}  // namespace hearth
