#pragma once
// The manager that starts the game: on its first frame it starts the script host and runs
// the main script "Game.Game"; then, every frame, it hands the back key to the platform SDK
// and drives the tap effect, ticks the script machine every physics step, and forwards the
// low-memory warning and its own destruction to the scripts. It lives on the persistent
// "GameManager" object, added by AppFacade::StartUp(false) with the script host and the boot's
// host it was given. Main thread only.

#include <memory>

#include "hearth/boot/boot_host.h"
#include "hearth/boot/script_host.h"
#include "kiln/core/engine.h"

namespace hearth {

class GameManager final : public kiln::Component {
 public:
  // A null script host is reported when the game starts; a null boot host is the default.
  GameManager(std::shared_ptr<ScriptHost> scriptHost, std::shared_ptr<BootHost> boot);

  // A tap is in progress and its click effect has been started.
  bool isClick = false;

 protected:
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  kiln::Routine FirstRun();
  void OnLowMemory();
  bool ready() const { return host_ && host_->isLoad(); }

  std::shared_ptr<ScriptHost> script_;
  std::shared_ptr<BootHost> boot_;
  // The script host once the game starts on it.
  std::shared_ptr<ScriptHost> host_;
};

}  // namespace hearth
