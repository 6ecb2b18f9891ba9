/*
 * Binds the three tick functions from the Lua globals in Start and calls whichever exist from the
 * matching engine callbacks. Start needs the Lua machine to be there already: without one it
 * leaves the bindings empty, and the ticks then do nothing.
 */
#include "hearth/script/lua_updater.h"

#include <string>
#include <utility>

#include "hearth/runtime/runtime.h"
#include "hearth/script/entry_points.h"
#include "hearth/script/lumo_manager.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

// Catches ScriptError alone; an exception of another type passes through to the caller.
template <class Fn, class... A>
void Guarded(const char* prefix, Fn& fn, A... args) {
  try {
    fn(args...);
  } catch (const kiln::lua::ScriptError& e) {
    Runtime::Current().log().Error(std::string(prefix) + e.message() + "\n" + e.traceback());
  }
}

template <class Sig>
std::optional<kiln::lua::Function<Sig>> Bind(kiln::lua::State& lua, std::string_view name) {
  kiln::lua::Value value = lua.GetGlobal(std::string(name));
  // A missing global and one that holds something else, such as a table, both leave the binding
  // empty.
  if (!value.IsFunction()) return std::nullopt;
  return kiln::lua::Function<Sig>(value.AsFunction());
}

}  // namespace

void LuaUpdater::Start() {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) return;
  luaUpdate = Bind<void(float, float)>(*lua, entry::kUpdate);
  luaLateUpdate = Bind<void()>(*lua, entry::kLateUpdate);
  luaFixedUpdate = Bind<void(float)>(*lua, entry::kFixedUpdate);
}

void LuaUpdater::Update() {
  if (!luaUpdate) return;
  const kiln::Time& time = engine().time();
  Guarded("luaUpdate err : ", *luaUpdate, time.deltaTime(), time.unscaledDeltaTime());
}

void LuaUpdater::LateUpdate() {
  if (luaLateUpdate) Guarded("luaLateUpdate err : ", *luaLateUpdate);
}

void LuaUpdater::FixedUpdate() {
  if (luaFixedUpdate)
    Guarded("luaFixedUpdate err : ", *luaFixedUpdate, engine().time().fixedDeltaTime());
}

// A second run changes nothing, as when OnDestroy follows an explicit call.
void LuaUpdater::OnDispose() {
  luaUpdate.reset();
  luaLateUpdate.reset();
  luaFixedUpdate.reset();
}

}  // namespace hearth
