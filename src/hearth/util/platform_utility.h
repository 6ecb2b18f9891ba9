#pragma once
// Which platform the client runs on, computed on every read from the engine's platform
// identifier. Several subsystems branch on these answers: the content server's platform
// directory, the URL scheme, desktop overrides and resource roots. Main thread only.

#include <optional>
#include <string>
#include <string_view>

namespace hearth {

// The engine's platform identifiers, named as the command line and scripts name them.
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

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);
std::string_view RuntimePlatformName(RuntimePlatform platform);

class PlatformUtility {
 public:
  static bool IsAndroid();
  static bool IsIPhone();
  static bool IsEditor();
  static bool IsWindows();
  // "iOS", "Windows", "Android", "WebGL", or none for any other platform.
  static std::optional<std::string> PlatformName();

  // The same answers for a given platform.
  static bool IsAndroid(RuntimePlatform p) { return p == RuntimePlatform::Android; }
  static bool IsIPhone(RuntimePlatform p) { return p == RuntimePlatform::IPhonePlayer; }
  static bool IsEditor(RuntimePlatform p) {
    return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor;
  }
  static bool IsWindows(RuntimePlatform p) {
    return p == RuntimePlatform::WindowsPlayer || p == RuntimePlatform::OSXEditor;
  }
  static std::optional<std::string> PlatformName(RuntimePlatform p);

  // The platform the current runtime reports.
  static RuntimePlatform Current();
  static void SetCurrent(RuntimePlatform p);
};

}  // namespace hearth
