#pragma once
// Which platform the client runs on, computed on every read from the engine's platform
// identifier. Several subsystems branch on these answers: the content server's platform
// directory, the URL scheme, desktop overrides and resource roots. Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "kiln/core/application.h"

namespace hearth {

using kiln::ParseRuntimePlatform;
using kiln::RuntimePlatform;
using kiln::RuntimePlatformName;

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

  // The platform of the current runtime's engine (LinuxPlayer without an engine).
  static RuntimePlatform Current();
  // Sets the engine's platform identifier (or the runtime's own, without an engine).
  static void SetCurrent(RuntimePlatform p);
};

}  // namespace hearth
