/*
 * Forwards native notifications to the Lua scripts, either at once or after a wait. Both public
 * senders first ask GameScriptsLoaded. When it holds they dispatch inside the call, otherwise they
 * start an engine routine that repeats the check once per frame and then dispatches through the
 * same helper. Exceptions from a dispatch end in the runtime log, so callers do not see script
 * errors.
 */
#include "hearth/client/script_notify.h"

#include <exception>

#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "kiln/core/engine.h"
#include "kiln/lua/stack.h"
#include "kiln/lua/state.h"

namespace hearth {
namespace {

void Dispatch(const std::string& name, const std::vector<resfw::NotifyValue>& values) {
  LumoManager::Values args;
  args.reserve(values.size() + 1);
  args.emplace_back(name);
  // The name goes first and the values follow in order, so two values give three arguments. The
  // visit unpacks whichever alternative each value holds.
  for (const auto& v : values) std::visit([&args](const auto& x) { args.emplace_back(x); }, v);
  try {
    LumoManager::DispatchNotify(args);
  } catch (const std::exception& e) {
    Runtime::Current().log().Exception(e.what());
  }
}

// Parameters are taken by value because the routine outlives the call that started it; references
// to the caller's strings would dangle after the first co_await.
kiln::Routine DeliverWhenLoaded(std::string name, std::vector<resfw::NotifyValue> values) {
  while (!GameScriptsLoaded()) co_await kiln::NextFrame{};
  Dispatch(name, values);
}

// The object crosses as the scripts' handle on it (nil once it is gone).
void DispatchObject(const std::string& name, const kiln::Weak<kiln::GameObject>& object) {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) return;
  lua_State* L = lua->get();
  LumoManager::Values args;
  args.emplace_back(name);
  kiln::lua::Stack<kiln::GameObject*>::Push(L, object.get());
  args.push_back(kiln::lua::Value::FromStack(L, -1));
  // Restores the stack height once the value has been captured; without it each notification would
  // leave one slot behind.
  lua_pop(L, 1);
  try {
    LumoManager::DispatchNotify(args);
  } catch (const std::exception& e) {
    Runtime::Current().log().Exception(e.what());
  }
}

kiln::Routine DeliverObjectWhenLoaded(std::string name, kiln::Weak<kiln::GameObject> object) {
  while (!GameScriptsLoaded()) co_await kiln::NextFrame{};
  DispatchObject(name, object);
}

}  // namespace

bool GameScriptsLoaded() {
  kiln::lua::State* lua = LumoManager::luaEnv();
  if (!lua) return false;
  try {
    // Looks in package.loaded instead of calling require, so the check itself does not load the
    // module.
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

void NotifyScriptsOfObject(const std::string& name, kiln::GameObject* object) {
  // Made before any wait, because a raw pointer could not tell on a later frame that the object
  // had been destroyed.
  kiln::Weak<kiln::GameObject> target(object);
  if (GameScriptsLoaded()) {
    DispatchObject(name, target);
    return;
  }
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) return;
  engine->StartRoutine(DeliverObjectWhenLoaded(name, std::move(target)));
}

}  // namespace hearth
