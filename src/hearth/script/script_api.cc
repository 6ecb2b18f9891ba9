/*
 * Registers every group of native classes on one machine, the engine's base group first because
 * later groups build on it.
 */
#include "hearth/script/script_api.h"

namespace hearth {

void RegisterScriptApi(kiln::lua::State& lua) {
  RegisterEngineApi(lua);
  RegisterEngineUiApi(lua);
  RegisterEngineUiWidgetApi(lua);
  RegisterEngineControlsApi(lua);
  RegisterHearthApi(lua);
  RegisterAssetsApi(lua);
  RegisterLaterUpdateApi(lua);
  RegisterUiApi(lua);
  RegisterDiagApi(lua);
  RegisterAudioApi(lua);
}

}  // namespace hearth
