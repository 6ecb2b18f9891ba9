/*
 * Maps platforms to and from their names and holds the parts of Application that need more than a
 * one-line body. Both name lookups scan the one table kNames, so a new platform needs an entry
 * there to work in either direction.
 */
#include "kiln/core/application.h"

#include <array>
#include <utility>

namespace kiln {

namespace {
constexpr std::array<std::pair<RuntimePlatform, std::string_view>, 8> kNames{{
    {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"},
    {RuntimePlatform::WindowsEditor, "WindowsEditor"},
    {RuntimePlatform::OSXEditor, "OSXEditor"},
    {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::WebGL, "WebGL"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},
}};

// Strips all trailing slashes but keeps a lone one: "/data//" becomes "/data", while "/" and an
// empty path stay as they are.
std::string TrimSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

std::string_view RuntimePlatformName(RuntimePlatform platform) {
  for (auto& [p, name] : kNames)
    if (p == platform) return name;
  return "LinuxPlayer";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  for (auto& [p, n] : kNames)
    if (n == name) return p;
  return std::nullopt;
}

Application::Application(std::string packageRoot, std::string dataDirectory,
                         RuntimePlatform platform)
    : packageRoot_(TrimSeparator(std::move(packageRoot))),
      dataDirectory_(TrimSeparator(std::move(dataDirectory))),
      platform_(platform) {}

void Application::Quit() {
  if (quitRequested_) return;
  // Set before the event, so a handler that calls Quit again returns at once instead of firing it
  // a second time.
  quitRequested_ = true;
  quitting.Invoke();
}

}  // namespace kiln
