/*
 * Answers platform questions from one platform value, held by the engine's application when the
 * runtime has an engine and by a small per-runtime record otherwise. The forms without a parameter
 * fetch that value through Current() and pass it to the overload that takes a platform, so their
 * answers follow the latest SetCurrent().
 */
#include "hearth/util/platform_utility.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

// Read and written only while the runtime has no engine.
struct PlatformState {
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
};

}  // namespace

std::optional<std::string> PlatformUtility::PlatformName(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::OSXEditor:
    case RuntimePlatform::OSXPlayer:
    case RuntimePlatform::IPhonePlayer:
      return "iOS";
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::WindowsEditor:
      return "Windows";
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::WebGL:
      return "WebGL";
    // The initial LinuxPlayer lands here, so a runtime without an engine has no platform name
    // until SetCurrent() chooses one.
    default:
      return std::nullopt;
  }
}

RuntimePlatform PlatformUtility::Current() {
  Runtime& rt = Runtime::Current();
  if (rt.engine()) return rt.engine()->application().platform();
  return rt.State<PlatformState>().platform;
}

void PlatformUtility::SetCurrent(RuntimePlatform p) {
  Runtime& rt = Runtime::Current();
  if (rt.engine())
    rt.engine()->application().SetPlatform(p);
  else
    rt.State<PlatformState>().platform = p;
}

bool PlatformUtility::IsAndroid() {
  return IsAndroid(Current());
}
bool PlatformUtility::IsIPhone() {
  return IsIPhone(Current());
}
bool PlatformUtility::IsEditor() {
  return IsEditor(Current());
}
bool PlatformUtility::IsWindows() {
  return IsWindows(Current());
}
std::optional<std::string> PlatformUtility::PlatformName() {
  return PlatformName(Current());
}

}  // namespace hearth
