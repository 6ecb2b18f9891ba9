#pragma once
// The boot component that the start scene carries, the first code of the client to run.
// When created it publishes its configuration record as EnvConfig::Instance(); on its first
// frame it starts one routine that prepares the writable root (the first-install copy of the
// packed initial resources, the per-version files), reads "sdkConfig.txt", exchanges the
// client configuration with the central server, starts crash reporting, reconciles the
// package's resource version with the installed one, opens the virtual disk, waits for the
// manifests and hands over to the application facade. Every wait is a web request or a
// routine, so the frame loop never blocks. What it needs of the subsystems above it comes
// through the BootHost given to its constructor (the default one without). Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "hearth/boot/boot_host.h"
#include "hearth/boot/game_init_values.h"
#include "hearth/config/env_config.h"
#include "kiln/core/engine.h"

namespace hearth {

class GameInit final : public kiln::Component {
 public:
  enum class BootState { Running, HandedOver, Failed };

  GameInit();
  explicit GameInit(GameInitValues values, std::shared_ptr<BootHost> host = nullptr);

  // Reads one "sdkConfig.txt" into the record; nothing when the file does not exist.
  void ReadConfig(const std::string& desFileName);
  // Sets isDebug and shows (true) or removes (false) the on-screen console.
  void OutLogEnable(bool isDebug);
  [[nodiscard]] static std::optional<std::string> GetServerUrl(int netType, bool isResServer);
  [[nodiscard]] static std::optional<std::string> GetUploadUrl(int netType);
  // Starts crash reporting from the record; a failure is logged and the boot goes on.
  void BuglyInit();

  [[nodiscard]] BootState bootState() const { return state_; }
  // Why the boot stopped, when it did.
  [[nodiscard]] const std::string& bootError() const { return error_; }

  ServerType centerServerType = ServerType::内网;
  ServerType resServerType = ServerType::内网;
  // A central server that never answers must not hold the boot forever.
  std::chrono::milliseconds clientConfigTimeout{15000};
  // The record with its editor values; published when the component is created.
  std::shared_ptr<hearth::EnvConfig> EnvConfig;

 protected:
  void Awake() override;
  void Start() override;

 private:
  kiln::Routine Boot();
  void HandOver();

  std::shared_ptr<BootHost> host_;
  BootState state_ = BootState::Running;
  std::string error_;
};

}  // namespace hearth
