#pragma once
// What the boot and the game manager need from subsystems that live elsewhere: the asset
// registry's roots and manifests, the shader preload and the audio manager. Each is a
// replaceable function in the current runtime; the defaults do the least real thing (roots
// from the engine's package root and data directory, manifests ready at once, no audio
// component, the hand-over to the application facade) so a boot runs end to end without those
// subsystems. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "kiln/core/routine.h"

namespace kiln {
class Component;
class GameObject;
}  // namespace kiln

namespace hearth {

// The two roots of the asset registry, each ending in "/".
struct AssetRoots {
  std::string basePath;    // the read-only package root
  std::string updatePath;  // the writable update directory
};

struct BootServices {
  // Assets.Instance.Initialize(): sets and answers the two roots.
  std::function<AssetRoots()> initialize;
  // Assets.Instance.InitManifest(isReload): a routine the caller waits for.
  std::function<kiln::Routine(bool isReload)> initManifest;
  // Utility.PreloadShader(): starts loading the shared material bundle.
  std::function<void()> preloadShader;
  // Puts the audio manager component on the persistent "AudioManager" object.
  std::function<void(kiln::GameObject& audioObject)> addAudioManager;
  // AppFacade.Instance.StartUp(checkVersion): the hand-over at the end of the boot.
  std::function<void(bool checkVersion)> startUp;
  // Utility.ClearMemory(): full script and engine collection after a low-memory warning.
  std::function<void()> clearMemory;
  // Told why the main script could not be run (no script host, or it failed to load); unset:
  // the failure is only logged.
  std::function<void(const std::string& why)> gameFailed;

  // The services of the current runtime, defaults filled in on first use.
  static BootServices& Current();
  // Roots the default `initialize` would give: the engine's directories plus "/".
  static AssetRoots DefaultRoots();
};

}  // namespace hearth
