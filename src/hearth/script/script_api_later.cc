#include "hearth/script/script_api.h"
#include "hearth/update/later_update_manager.h"

namespace hearth {
namespace {

// The scripts' view of the one deferred updater of the runtime; every access reaches the
// current instance, so a handle kept by a script never outlives what it points at.
struct LaterUpdateManagerRef {};

}  // namespace

void RegisterLaterUpdateApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("hearth");
  ns.Class<LaterUpdateManagerRef>("LaterUpdateManager")
      .StaticReadOnlyProperty("Instance", [] { return LaterUpdateManagerRef{}; })
      .Property(
          "StopLoad",
          [](const LaterUpdateManagerRef&) {
            return resfw::LaterUpdateManager::Instance().StopLoad();
          },
          [](LaterUpdateManagerRef&, bool value) {
            resfw::LaterUpdateManager::Instance().SetStopLoad(value);
          })
      .Property(
          "IntervalTime",
          [](const LaterUpdateManagerRef&) {
            return resfw::LaterUpdateManager::Instance().IntervalTime();
          },
          [](LaterUpdateManagerRef&, float value) {
            resfw::LaterUpdateManager::Instance().SetIntervalTime(value);
          });
}

}  // namespace hearth
