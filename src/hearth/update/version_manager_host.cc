#include "hearth/update/version_manager_host.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth::resfw {

kiln::Routine VersionManagerHost::InitManifest(bool) {
  co_return;
}

void VersionManagerHost::Quit() {
  if (kiln::Engine* engine = Runtime::Current().engine()) engine->application().Quit();
}

void VersionManagerHost::LoadCodePatch(const std::string& path) {
  Runtime::Current().log().Warning("no hot-patch runtime: code patch not loaded: " + path);
}

}  // namespace hearth::resfw
