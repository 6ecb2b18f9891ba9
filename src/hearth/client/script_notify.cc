/*
 * Hands a name and its values to the Lua side, either at once or from a routine that checks once
 * per frame until the game module is loaded. NotifyScripts picks the path with GameScriptsLoaded,
 * and both paths end in Dispatch, which logs a thrown std::exception instead of passing it on. A
 * held notification has no time limit.
 */
#include "hearth/client/script_notify.h"

#include <exception>

#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "kiln/core/engine.h"
#include "kiln/lua/state.h"

namespace hearth {
namespace {

void Dispatch(const std::string& name, const std::vector<resfw::NotifyValue>& values) {
  LumoManager::Values args;
  args.reserve(values.size() + 1);
  args.emplace_back(name);
  for (const auto& v : values) std::visit([&args](const auto& x) { args.emplace_back(x); }, v);
  try {
    LumoManager::DispatchNotify(args);
  } catch (const std::exception& e) {
    Runtime::Current().log().Exception(e.what());
  }
}

// Both parameters are taken by value so that they live in the coroutine frame; references could
// dangle once NotifyScripts has returned.
kiln::Routine DeliverWhenLoaded(std::string name, std::vector<resfw::NotifyValue> values) {
  while (!GameScriptsLoaded()) co_await kiln::NextFrame{};
  Dispatch(name, values);
}

}  // namespace

bool GameScriptsLoaded() {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) return false;
  try {
    auto r = lua->DoString("return package.loaded['Game.Game'] ~= nil", "=notify");
    return !r.empty() && r[0].AsBool();
  } catch (const std::exception&) {
    return false;
  }
}

void NotifyScripts(const std::string& name, const std::vector<resfw::NotifyValue>& values) {
  if (GameScriptsLoaded()) {
    Dispatch(name, values);
    return;
  }
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) return;
  engine->StartRoutine(DeliverWhenLoaded(name, values));
}

}  // namespace hearth
