/*
 * Gives the asset code short access to the current runtime's log, engine and clock, plus file name
 * helpers that return views into their argument, which must outlive them.
 */
#include "hearth/assets/assets_env.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth::resfw::env {

kiln::Log& Log() {
  return Runtime::Current().log();
}

kiln::Engine* Engine() {
  return Runtime::Current().engine();
}

double RealNow() {
  auto* e = Engine();
  return e ? e->time().realtimeSinceStartup() : 0.0;
}

int FrameCount() {
  auto* e = Engine();
  return e ? e->time().frameCount() : 0;
}

float LastFrameDuration() {
  auto* e = Engine();
  return e ? e->time().unscaledDeltaTime() : 0.f;
}

std::string_view FileName(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the last extension goes: "ui/login.prefab.bytes" gives "login.prefab", and ".cfg" gives an
// empty name.
std::string_view FileNameWithoutExtension(std::string_view path) {
  auto name = FileName(path);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace hearth::resfw::env
