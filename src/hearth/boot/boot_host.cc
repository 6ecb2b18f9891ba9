/*
 * Supplies the base host's behaviour: roots built from the engine's directories, or left empty
 * without an engine, and the hand-over to the facade.
 */
#include "hearth/boot/boot_host.h"

#include "hearth/boot/app_facade.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {

AssetRoots BootHost::DefaultRoots() {
  AssetRoots roots;
  if (kiln::Engine* engine = Runtime::Current().engine()) {
    roots.basePath = engine->application().packageRoot() + "/";
    roots.updatePath = engine->application().dataDirectory() + "/";
  }
  return roots;
}

AssetRoots BootHost::Initialize() {
  return DefaultRoots();
}

// The co_return makes this a coroutine, so callers can await it.
kiln::Routine BootHost::InitManifest(bool) {
  co_return;
}

void BootHost::StartUp(bool checkVersion) {
  AppFacade::Instance().StartUp(checkVersion);
}

}  // namespace hearth
