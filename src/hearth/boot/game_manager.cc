#include "hearth/boot/game_manager.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "hearth/boot/app_facade.h"
#include "hearth/boot/boot_services.h"
#include "hearth/config/env_config.h"
#include "hearth/diag/sdk_manager.h"
#include "hearth/script/entry_points.h"

namespace hearth {

void GameManager::Start() {
  StartRoutine(FirstRun());
}

kiln::Routine GameManager::FirstRun() {
  engine().application().lowMemory.Connect(*this, [this] { OnLowMemory(); });
  BootServices::Current().preloadShader();
  host_ = AppFacade::Instance().scriptHost;
  if (!host_) {
    const std::string why = "GameManager: no script host is registered; the game cannot start";
    engine().log().Error(why);
    if (auto& failed = BootServices::Current().gameFailed) failed(why);
    co_return;
  }
  co_await host_->Start();
  try {
    host_->DoString(std::string(entry::kGameModuleChunk), "chunk");
  } catch (const std::exception& e) {
    engine().log().Exception(e.what());
    if (auto& failed = BootServices::Current().gameFailed) failed(e.what());
  }
}

void GameManager::Update() {
  if (engine().input().GetKeyDown(kiln::KeyCode::Escape)) {
    auto config = EnvConfig::Instance();
    if (config && !config->isNoSDK()) {
      // A failed SDK call is logged; the tap handling of this frame still runs.
      try {
        SDKManager::CallSDKInterface("Exit", "", "");
      } catch (const std::exception& e) {
        engine().log().Exception(e.what());
      }
    }
  }
  if (!ready()) return;
  const kiln::Input& input = engine().input();
  if (input.touchCount() > 0 && input.GetTouch(0).tapCount == 1 && !isClick) {
    isClick = true;
    host_->CallFunction(std::string(entry::kClickEffect));
  }
  if (isClick && input.touchCount() == 0) {
    isClick = false;
    host_->CallFunction(std::string(entry::kResetClickEffect));
  }
}

void GameManager::FixedUpdate() {
  if (ready()) host_->Tick();
}

void GameManager::OnLowMemory() {
  if (ready()) {
    try {
      host_->CallFunction(std::string(entry::kOnLowMemory));
    } catch (const std::exception& e) {
      engine().log().Exception(e.what());
    }
  }
  BootServices::Current().clearMemory();
}

void GameManager::OnDestroy() {
  if (ready()) host_->CallFunction(std::string(entry::kOnDestroy));
}

}  // namespace hearth
