/*
 * Keeps the client's managers on one object and starts the right set for the boot. StartUp binds
 * the SDK manager where the channel has one, then either leaves the rest to the update controller
 * or adds the network pump and the game manager. Install has to come first, since without it the
 * factories are empty.
 */
#include "hearth/boot/app_facade.h"

#include "hearth/boot/game_manager.h"
#include "hearth/config/env_config.h"
#include "hearth/diag/sdk_manager.h"
#include "hearth/runtime/runtime.h"
#include "hearth/util/manager_object.h"

namespace hearth {
namespace {

struct AppFacadeState {
  AppFacade facade;
};

}  // namespace

AppFacade& AppFacade::Instance() {
  return Runtime::Current().State<AppFacadeState>().facade;
}

void AppFacade::Install(AppFacadeParts parts) {
  parts_ = std::move(parts);
  if (!parts_.boot) parts_.boot = std::make_shared<BootHost>();
}

kiln::GameObject* AppFacade::AppGameManager() {
  // An object already being destroyed does not count, so no manager is added to one about to
  // vanish.
  if (kiln::GameObject* g = manager_.get(); g && !g->isDestroying()) return g;
  // Precondition of the whole facade: a runtime on an engine.
  kiln::GameObject* found = FindOrCreateManagerObject(*Runtime::Current().engine());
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
  if (config && !config->isNoSDK()) AddManager<SDKManager>()->Bind(parts_.scriptHost);
  if (checkVersion) {
    if (parts_.versionManager) {
      AddManager(parts_.versionManager);
      // The network pump and the game manager are left to a later call with checkVersion false.
      return;
    }
    Runtime::Current().log().Error(
        "VersionManager is not available: starting the game without the update check");
  }
  if (parts_.netManager)
    AddManager(parts_.netManager);
  else
    Runtime::Current().log().Warning("NetManager is not available: no network pump");
  kiln::GameObject* g = AppGameManager();
  // A repeated call keeps the game manager already there, with the hosts it was given.
  if (!g->GetComponent<GameManager>())
    g->AddComponent<GameManager>(parts_.scriptHost,
                                 parts_.boot ? parts_.boot : std::make_shared<BootHost>());
}

}  // namespace hearth
