/*
 * Carries the script host from start to destruction. The first frame starts a routine that
 * connects the low-memory signal, preloads the shaders, starts the host and runs the main chunk,
 * reporting a missing host or a failing chunk to the log and the boot host. That routine also sets
 * host_, which ready() tests together with isLoad(), so the frame, physics, memory and destroy
 * callbacks skip their script calls until then. The back key is handled before that test.
 */
#include "hearth/boot/game_manager.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "hearth/boot/app_facade.h"
#include "hearth/config/env_config.h"
#include "hearth/diag/sdk_manager.h"
#include "hearth/script/entry_points.h"

namespace hearth {

GameManager::GameManager(std::shared_ptr<ScriptHost> scriptHost, std::shared_ptr<BootHost> boot)
    : script_(std::move(scriptHost)),
      boot_(boot ? std::move(boot) : std::make_shared<BootHost>()) {}

void GameManager::Start() {
  StartRoutine(FirstRun());
}

kiln::Routine GameManager::FirstRun() {
  engine().application().lowMemory.Connect(*this, [this] { OnLowMemory(); });
  boot_->PreloadShader();
  host_ = script_;
  if (!host_) {
    const std::string why = "GameManager: no script host is registered; the game cannot start";
    engine().log().Error(why);
    boot_->GameFailed(why);
    co_return;
  }
  co_await host_->Start();
  try {
    host_->DoString(std::string(entry::kGameModuleChunk), "chunk");
  } catch (const std::exception& e) {
    engine().log().Exception(e.what());
    boot_->GameFailed(e.what());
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
  // isClick makes a held finger start the effect once instead of on every frame. It falls back
  // only when no touch is left, so lifting one of two fingers does not reset it.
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
  // Runs even when the script handler threw, since the exception is caught above.
  boot_->ClearMemory();
}

void GameManager::OnDestroy() {
  if (ready()) host_->CallFunction(std::string(entry::kOnDestroy));
}

}  // namespace hearth
