#include "hearth/util/platform_utility.h"

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

struct PlatformState {
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
};

constexpr std::pair<RuntimePlatform, std::string_view> kNames[] = {
    {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"},
    {RuntimePlatform::WindowsEditor, "WindowsEditor"},
    {RuntimePlatform::OSXEditor, "OSXEditor"},
    {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::WebGL, "WebGL"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},
};

}  // namespace

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  for (auto& [p, n] : kNames)
    if (n == name) return p;
  return std::nullopt;
}

std::string_view RuntimePlatformName(RuntimePlatform platform) {
  for (auto& [p, n] : kNames)
    if (p == platform) return n;
  return "LinuxPlayer";
}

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
    default:
      return std::nullopt;
  }
}

RuntimePlatform PlatformUtility::Current() {
  return Runtime::Current().State<PlatformState>().platform;
}

void PlatformUtility::SetCurrent(RuntimePlatform p) {
  Runtime::Current().State<PlatformState>().platform = p;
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
