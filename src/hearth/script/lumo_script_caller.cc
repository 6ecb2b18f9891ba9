/*
 * Converts the network pump's arguments to Lua values, runs the named script function by one of
 * two routes, and turns a ScriptError from either into std::runtime_error.
 */
#include "hearth/script/lumo_script_caller.h"

#include <stdexcept>
#include <string>

#include "hearth/script/lumo_manager.h"

namespace hearth {
namespace {

// An argument that is neither an integer nor a string becomes nil, so the ones after it keep their
// positions.
kiln::lua::Value ToValue(const ScriptArg& arg) {
  if (auto* i = std::get_if<std::int64_t>(&arg)) return kiln::lua::Value(*i);
  if (auto* s = std::get_if<std::string_view>(&arg)) return kiln::lua::Value(*s);
  return {};
}

}  // namespace

void LumoScriptCaller::CallFunction(std::string_view name, std::span<const ScriptArg> args) {
  LumoManager::Values values;
  values.reserve(args.size());
  for (const ScriptArg& arg : args) values.push_back(ToValue(arg));
  try {
    // GetFunction receives the whole dotted path; the other route splits at the first dot and
    // requires a missing table's module.
    if (name.starts_with("Network.")) {
      kiln::lua::State* lua = LumoManager::luaEnv();
      if (!lua) throw kiln::lua::ScriptError("the Lua machine is not started");
      auto fn = lua->GetFunction(name);
      if (!fn)
        throw kiln::lua::ScriptError("attempt to call a nil value (" + std::string(name) + ")");
      (void)lua->Call(*fn, values);
    } else {
      (void)LumoManager::CallFunction(name, values);
    }
  } catch (const kiln::lua::ScriptError& e) {
    throw std::runtime_error(e.traceback().empty() ? e.message()
                                                   : e.message() + "\n" + e.traceback());
  }
}

}  // namespace hearth
