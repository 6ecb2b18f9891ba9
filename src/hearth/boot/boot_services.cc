/*
 * Holds one table of boot functions per runtime and fills it with defaults on first access. Later
 * calls return the same table by reference, so a function replaced in it stays replaced.
 */
#include "hearth/boot/boot_services.h"

#include "hearth/boot/app_facade.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

kiln::Routine ManifestsReady(bool) {
  co_return;
}

struct BootServicesState {
  BootServices services;
  bool filled = false;
};

}  // namespace

AssetRoots BootServices::DefaultRoots() {
  AssetRoots roots;
  if (kiln::Engine* engine = Runtime::Current().engine()) {
    roots.basePath = engine->application().packageRoot() + "/";
    roots.updatePath = engine->application().dataDirectory() + "/";
  }
  return roots;
}

BootServices& BootServices::Current() {
  auto& s = Runtime::Current().State<BootServicesState>();
  // The flag, not the functions, tells whether the defaults are in, so one emptied later is not
  // refilled. gameFailed gets no default and has to be tested before a call.
  if (!s.filled) {
    s.filled = true;
    s.services.initialize = &BootServices::DefaultRoots;
    s.services.initManifest = &ManifestsReady;
    s.services.preloadShader = [] {};
    s.services.addAudioManager = [](kiln::GameObject&) {};
    s.services.startUp = [](bool checkVersion) { AppFacade::Instance().StartUp(checkVersion); };
    s.services.clearMemory = [] {};
  }
  return s.services;
}

}  // namespace hearth
