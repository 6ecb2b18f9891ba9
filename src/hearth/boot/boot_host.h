#pragma once
// What the boot and the game manager need from subsystems that live above them: the asset
// registry's roots and manifests, the shader preload, the audio manager, the hand-over and the
// report of a game that cannot start. The client hands one host to GameInit's constructor and
// to AppFacade::Install; this base does the least real thing (roots from the engine's package
// root and data directory, manifests ready at once, no audio component, the hand-over to the
// application facade), so a boot runs end to end without those subsystems. Main thread only.

#include <string>

#include "kiln/core/routine.h"

namespace kiln {
class GameObject;
}  // namespace kiln

namespace hearth {

// The two roots of the asset registry, each ending in "/".
struct AssetRoots {
  std::string basePath;    // the read-only package root
  std::string updatePath;  // the writable update directory
};

class BootHost {
 public:
  virtual ~BootHost() = default;

  // Assets.Instance.Initialize(): sets and answers the two roots.
  virtual AssetRoots Initialize();
  // Assets.Instance.InitManifest(isReload): a routine the caller waits for.
  virtual kiln::Routine InitManifest(bool isReload);
  // Utility.PreloadShader(): starts loading the shared material bundle.
  virtual void PreloadShader() {}
  // Puts the audio manager component on the persistent "AudioManager" object.
  virtual void AddAudioManager(kiln::GameObject& /*audioObject*/) {}
  // AppFacade.Instance.StartUp(checkVersion): the hand-over at the end of the boot.
  virtual void StartUp(bool checkVersion);
  // Utility.ClearMemory(): full script and engine collection after a low-memory warning.
  virtual void ClearMemory() {}
  // Why the main script could not be run (no script host, or it failed to load); it has
  // already been logged.
  virtual void GameFailed(const std::string& /*why*/) {}

  // Roots the default Initialize gives: the engine's directories plus "/".
  static AssetRoots DefaultRoots();
};

}  // namespace hearth
