#pragma once
// What the update controller needs of the subsystems above it: the asset registry's
// manifests, the hand-over to the game and to the deferred update, the update window's scale
// and language, the quit, and the method hot-patch runtime that takes a verified code patch
// ("Assembly-Ludo.patch.bytes"; only its load-from-file call is used). The client hands one to
// VersionManager's constructor; this base does the least real thing (no manifests, no game,
// the engine's quit, a code patch logged as not loaded), and a test hands in a fake. Main
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "kiln/core/routine.h"

namespace hearth {
class UpdateWindowAssets;
}

namespace hearth::resfw {

class VersionManagerHost {
 public:
  virtual ~VersionManagerHost() = default;

  // Assets.InitManifest(isRun): a routine the controller waits for.
  virtual kiln::Routine InitManifest(bool isRun);
  // Assets.ClearManifestData.
  virtual void ClearManifestData() {}
  // The hand-over: AppFacade.StartUp(false).
  virtual void StartGame() {}
  // The deferred download of `laterUpdate` files.
  virtual void StartLaterUpdate(std::int32_t /*updateType*/, const std::string& /*fileName*/) {}
  // Utility.ResizeWindow: the background's scale.
  virtual float ResizeWindow() { return 1.0f; }
  // Localization.SetLanguage({name}), at start and at the hand-over.
  virtual void SelectLanguage(const std::string& /*language*/) {}
  // Quits the application (the engine's, by default).
  virtual void Quit();
  // Hands a code patch whose signature verified to the hot-patch runtime; without one the
  // load is logged and the update goes on.
  virtual void LoadCodePatch(const std::string& path);
  // Where the update window's template and assets come from; null: the tree built in code.
  virtual std::shared_ptr<UpdateWindowAssets> WindowAssets() { return nullptr; }
  // Whether the update window is opened (tests go without one).
  [[nodiscard]] virtual bool OpenWindow() const { return true; }
};

}  // namespace hearth::resfw
