#include "hearth/boot/app_facade.h"

#include "hearth/boot/game_manager.h"
#include "hearth/config/env_config.h"
#include "hearth/diag/sdk_manager.h"
#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

constexpr const char* kManagerName = "GameManager";

struct AppFacadeState {
  AppFacade facade;
};

}  // namespace

AppFacade& AppFacade::Instance() {
  return Runtime::Current().State<AppFacadeState>().facade;
}

kiln::GameObject* AppFacade::AppGameManager() {
  if (kiln::GameObject* g = manager_.get(); g && !g->isDestroying()) return g;
  kiln::Engine* engine = Runtime::Current().engine();
  // Precondition of the whole facade: a runtime on an engine.
  kiln::GameObject* found = nullptr;
  for (kiln::GameObject* g : engine->AllObjects())
    if (g->name() == kManagerName && !g->isDestroying()) {
      found = g;
      break;
    }
  if (!found) {
    found = engine->CreateGameObject(kManagerName);
    engine->DontDestroyOnLoad(found);
  }
  manager_ = found;
  return found;
}

kiln::Component* AppFacade::AddManager(const ManagerFactory& factory) {
  if (!factory) return nullptr;
  kiln::GameObject* g = AppGameManager();
  if (kiln::Component* c = factory.find(*g)) return c;
  return factory.add(*g);
}

void AppFacade::StartUp(bool checkVersion) {
  auto config = EnvConfig::Instance();
  if (config && !config->isNoSDK()) AddManager<SDKManager>()->Bind(scriptHost);
  if (checkVersion) {
    if (versionManager) {
      AddManager(versionManager);
      return;
    }
    Runtime::Current().log().Error(
        "VersionManager is not available: starting the game without the update check");
  }
  if (netManager)
    AddManager(netManager);
  else
    Runtime::Current().log().Warning("NetManager is not available: no network pump");
  AddManager<GameManager>();
}

}  // namespace hearth
