#pragma once
// What the running program knows about itself: where its files are (a read-only package
// root and a writable data directory, both fixed at start), which platform it runs as, the
// quit request that ends Engine::Run, the low-memory event, and a few switches the platform
// would honour (run in background, sleep timeout, frame-rate cap, network reachability).
// Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "kiln/core/event.h"

namespace kiln {

enum class RuntimePlatform {
  Android,
  IPhonePlayer,
  WindowsPlayer,
  WindowsEditor,
  OSXEditor,
  OSXPlayer,
  WebGL,
  LinuxPlayer,
};

std::string_view RuntimePlatformName(RuntimePlatform platform);
// Exact names as RuntimePlatformName gives them; nullopt for anything else.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// Sleep-timeout values with a special meaning; any positive value is seconds.
namespace SleepTimeout {
inline constexpr int NeverSleep = -1;
inline constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

class Application {
 public:
  Application(std::string packageRoot, std::string dataDirectory, RuntimePlatform platform);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Both end with no separator; empty when not given.
  const std::string& packageRoot() const { return packageRoot_; }
  const std::string& dataDirectory() const { return dataDirectory_; }

  RuntimePlatform platform() const { return platform_; }
  void SetPlatform(RuntimePlatform p) { platform_ = p; }
  bool isEditor() const {
    return platform_ == RuntimePlatform::WindowsEditor || platform_ == RuntimePlatform::OSXEditor;
  }
  bool isMobilePlatform() const {
    return platform_ == RuntimePlatform::Android || platform_ == RuntimePlatform::IPhonePlayer;
  }
  bool isPlaying() const { return playing_; }

  // Asks the frame loop to stop after the current frame. `quitting` fires once.
  void Quit();
  bool quitRequested() const { return quitRequested_; }
  Event<> quitting;

  Event<> lowMemory;
  void RaiseLowMemory() { lowMemory.Invoke(); }

  bool runInBackground() const { return runInBackground_; }
  void SetRunInBackground(bool on) { runInBackground_ = on; }
  int sleepTimeout() const { return sleepTimeout_; }
  void SetSleepTimeout(int value) { sleepTimeout_ = value; }
  // Frames per second the loop is held to; 0 or negative: uncapped.
  int targetFrameRate() const { return targetFrameRate_; }
  void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }

  NetworkReachability internetReachability() const { return reachability_; }
  void SetInternetReachability(NetworkReachability r) { reachability_ = r; }

 private:
  friend class Engine;
  std::string packageRoot_, dataDirectory_;
  RuntimePlatform platform_;
  bool playing_ = false;
  bool quitRequested_ = false;
  bool runInBackground_ = false;
  int sleepTimeout_ = SleepTimeout::SystemSetting;
  int targetFrameRate_ = -1;
  NetworkReachability reachability_ = NetworkReachability::ReachableViaLocalAreaNetwork;
};

}  // namespace kiln
