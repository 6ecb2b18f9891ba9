#pragma once
// Puts the client together, top-down: the boot's host (the asset registry's roots and
// manifests, the audio manager on the boot's "AudioManager" object), the facade's managers
// (the update controller with its host, the network pump, the Lua script host for the game
// manager), the deferred updater joined to the registry and the update controller (started
// when the controller hands over to the game; it tells the scripts through "GDispatchNotify"),
// and the update window's texts. The application adds GameInit with `boot()`. Call once per
// runtime, before the start scene's GameInit first runs. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "hearth/boot/boot_host.h"

namespace hearth {

namespace resfw {
class LaterUpdateFlow;
class VersionManagerHost;
}  // namespace resfw

// What the application itself answers.
struct ClientHooks {
  // The update gave up and quits; unset: the engine's application quits.
  std::function<void()> quit;
  // The main script could not be run (already logged); unset: nothing more.
  std::function<void(const std::string& why)> gameFailed;
  // The method hot-patch runtime's load of a verified code patch; unset: logged as not loaded.
  std::function<void(const std::string& path)> loadCodePatch;
};

class ClientServices {
 public:
  // The host to hand to GameInit's constructor.
  [[nodiscard]] virtual std::shared_ptr<BootHost> boot() const = 0;
  // The host the facade hands to the update controller it adds.
  [[nodiscard]] virtual std::shared_ptr<resfw::VersionManagerHost> update() const = 0;
  // The roots the boot's Initialize step answered (empty before it ran).
  [[nodiscard]] virtual const AssetRoots& roots() const = 0;
  // The deferred update's controller half.
  [[nodiscard]] virtual resfw::LaterUpdateFlow& laterUpdateFlow() = 0;

 protected:
  ~ClientServices() = default;
};

// Builds the client of the current runtime; it lives as long as the runtime.
ClientServices& InstallClientServices(ClientHooks hooks = {});

// The roots the boot's Initialize step answered (empty before it ran or without a client).
const AssetRoots& ClientRoots();
// The deferred update's controller half of this runtime (null before InstallClientServices).
resfw::LaterUpdateFlow* ClientLaterUpdateFlow();

// The hook of a client without a hot-patch runtime: the patch handed over is reported in the
// log (its size and CRC-32), not applied.
void ReportCodePatch(const std::string& path);

}  // namespace hearth
