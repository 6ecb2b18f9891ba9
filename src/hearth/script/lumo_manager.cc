#include "hearth/script/lumo_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/entry_points.h"
#include "hearth/script/lua_updater.h"
#include "hearth/script/script_api.h"
#include "hearth/util/platform_utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/stack_trace.h"
#include "kiln/lua/protect.h"
#include "kiln/lua/stack.h"
#include "kiln/lua/stack_check.h"
#include "kiln/luamod/luamod.h"

extern "C" {
#include <lua-lpeg.h>
}

namespace hearth {
namespace {

namespace fs = std::filesystem;
using kiln::lua::ScriptError;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The sentinel LookupAndCall answers when the named table does not exist.
const char kNoTable = 0;

// CallFunction's lookup and call in one protected call. Arguments: the table name (nil for a
// plain global), the field or global name, then the call's arguments; answers the call's
// results, or the sentinel alone when the table is missing. A plain C frame owning nothing,
// so the metamethods its lookups run may raise.
int LookupAndCall(lua_State* L) {
  const int nargs = lua_gettop(L) - 2;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  if (lua_isnil(L, 1)) {
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isfunction(L, -1))
      return luaL_error(L, "attempt to call a nil value (global '%s')", lua_tostring(L, 2));
  } else {
    lua_pushvalue(L, 1);
    if (lua_gettable(L, -2) != LUA_TTABLE) {
      lua_pushlightuserdata(L, const_cast<char*>(&kNoTable));
      return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isfunction(L, -1))
      return luaL_error(L, "attempt to call a nil value (field '%s' of '%s')", lua_tostring(L, 2),
                        lua_tostring(L, 1));
  }
  lua_insert(L, 3);
  lua_settop(L, 3 + nargs);
  lua_call(L, nargs, LUA_MULTRET);
  return lua_gettop(L) - 2;
}

// Pushes the function named by `funName` found with raw gets only, which run no script code and
// so cannot raise. Answers false, leaving the stack to be cut back, whenever a raw get misses or
// finds no function: only then could a metamethod change the answer, so the full lookup decides.
// The cached entry for `funName`, made (replacing the oldest) when missing. The registry is
// shared by every thread of the machine, and the machine is never replaced.
const CallKeyCache::Entry& CallKeys(CallKeyCache& cache, lua_State* L, std::string_view funName,
                                    size_t dot) {
  for (const auto& e : cache.entries)
    if (e.name.size() == funName.size() && e.name == funName) return e;
  auto& e = cache.entries[cache.next];
  cache.next = (cache.next + 1) % cache.entries.size();
  for (int ref : {e.tableKey, e.functionKey}) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  e = CallKeyCache::Entry{.name = std::string(funName), .tableKey = LUA_NOREF};
  const std::string_view function =
      dot == std::string_view::npos ? funName : funName.substr(dot + 1);
  if (dot != std::string_view::npos) {
    lua_pushlstring(L, funName.data(), dot);
    e.tableKey = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_pushlstring(L, function.data(), function.size());
  e.functionKey = luaL_ref(L, LUA_REGISTRYINDEX);
  return e;
}

bool PushRawFunction(lua_State* L, const CallKeyCache::Entry& keys) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const bool dotted = keys.tableKey != LUA_NOREF;
  if (dotted) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, keys.tableKey);
    if (lua_rawget(L, -2) != LUA_TTABLE) return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, keys.functionKey);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) return false;
  const int fn = lua_gettop(L);
  lua_copy(L, fn, fn - (dotted ? 2 : 1));
  lua_settop(L, fn - (dotted ? 2 : 1));
  return true;
}

std::string DotsToSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '.', '/');
  return s;
}

kiln::lua::TableRef GlobalTable(kiln::lua::State& lua, const std::string& name) {
  kiln::lua::Value table = lua.GetGlobal(name);
  if (!table.IsTable()) throw ScriptError("global table '" + name + "' does not exist");
  return table.AsTable();
}

}  // namespace

LumoState& LumoManager::state() {
  return Runtime::Current().State<LumoState>();
}

kiln::lua::State* LumoManager::luaEnv() {
  return state().luaEnv.get();
}

kiln::lua::State& LumoManager::Require() {
  kiln::lua::State* lua = luaEnv();
  if (!lua) throw ScriptError("the Lua machine is not started");
  return *lua;
}

kiln::Routine LumoManager::Start(std::function<void()> onLoaded) {
  CreateEnv();
  auto env = EnvConfig::Instance();
  if (env && env->loadLuaFromAssetBundle) {
    for (const char* key : {"Game", "Core", "Config"}) state().luaBundle[key] = RequestBundle(key);
  }
  co_await kiln::NextFrame{};
  state().isLoad = true;
  AddUpdater();
  if (onLoaded) onLoaded();
}

void LumoManager::CreateEnv() {
  LumoState& s = state();
  if (s.luaEnv) return;
  s.luaEnv = std::make_unique<kiln::lua::State>();
  s.luaEnv->SetModuleLoader([](const std::string& name) -> std::optional<kiln::lua::ModuleChunk> {
    auto bytes = LoadFile(name);
    if (!bytes) return std::nullopt;
    return kiln::lua::ModuleChunk{std::move(*bytes), "@" + DotsToSlashes(name) + ".lua"};
  });
  OpenLibs();
  RegisterScriptApi(*s.luaEnv);
}

void LumoManager::OpenLibs() {
  kiln::lua::State& lua = Require();
  lua.AddBuiltin("rapidjson", luaopen_rapidjson);
  lua.AddBuiltin("lpeg", luaopen_lpeg);
  lua.AddBuiltin("pb", luaopen_pb);
  lua.AddBuiltin("protoc", luaopen_protoc);
  lua.AddBuiltin("pb.buffer", luaopen_pb_buffer);
  lua.AddBuiltin("pb.slice", luaopen_pb_slice);
  lua.AddBuiltin("pb.conv", luaopen_pb_conv);
  lua.AddBuiltin("pb.io", luaopen_pb_io);
}

void LumoManager::SetGc(int gcPause, int gcStepmul) {
  if (kiln::lua::State* lua = luaEnv()) lua->SetGc(gcPause, gcStepmul);
}

std::shared_ptr<ScriptBundle> LumoManager::RequestBundle(const std::string& key) {
  LumoState& s = state();
  if (!s.config.bundles) return nullptr;
  return s.config.bundles->RequestBundle(Lower(s.luaDir + key + ".kiln3d"));
}

std::optional<std::string> LumoManager::LoadFile(const std::string& file) {
  LumoState& s = state();
  try {
    const std::string resPath = DotsToSlashes(file);
    if (PlatformUtility::IsWindows()) {
      if (auto bytes = ReadFile(resPath, s.config.basePath + s.luaDir)) return bytes;
    }
    const auto dot = file.find('.');
    if (dot == std::string::npos)
      throw std::runtime_error("module name has no '.' (no script bundle to look in)");
    const std::string key = file.substr(0, dot);
    auto it = s.luaBundle.find(key);
    if (it == s.luaBundle.end()) it = s.luaBundle.emplace(key, RequestBundle(key)).first;
    const std::string bundleName = Lower(s.luaDir + key + ".kiln3d");
    ScriptBundle* bundle = it->second.get();
    if (!bundle) throw std::runtime_error("script bundle " + bundleName + " is not loaded");
    if (!bundle->isDone() || !bundle->error().empty())
      throw std::runtime_error("script bundle " + bundleName +
                               " is not loaded: " + bundle->error());
    std::string error;
    auto text = bundle->LoadText(file.substr(dot + 1), error);
    if (!text) throw std::runtime_error(error);
    return text;
  } catch (const std::exception& e) {
    Runtime::Current().log().Error(file + "\n" + e.what() + "\n" + kiln::CaptureStackTrace());
    return std::nullopt;
  }
}

std::optional<std::string> LumoManager::ReadFile(std::string resPath, const std::string& rootPath) {
  resPath = DotsToSlashes(std::move(resPath));
  const fs::path full(rootPath + resPath);
  const std::string name = Lower(full.filename().stem().string());
  const fs::path dir = full.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path& p = it->path();
    if (p.extension() == ".meta") continue;
    if (Lower(p.stem().string()) != name) continue;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return std::nullopt;
}

LumoManager::Values LumoManager::CallFunction(std::string_view funName, const Values& args) {
  Values out;
  CallFunction(funName, args, out);
  return out;
}

void LumoManager::CallFunction(std::string_view funName, std::span<const Value> args,
                               Values& results) {
  LumoState& s = state();
  if (!s.luaEnv) throw ScriptError("the Lua machine is not started");
  kiln::lua::State& lua = *s.luaEnv;
  lua_State* L = kiln::lua::detail::GetCore(lua.get())->current();
  kiln::lua::detail::Reserve(L, static_cast<int>(args.size()) + 8);
  kiln::lua::StackRestore restore(L);
  const int handler = restore.top() + 1;
  kiln::lua::detail::PushMessageHandler(L);
  const auto dot = funName.find('.');
  const auto& keys = CallKeys(s.callKeys, L, funName, dot);
  if (!PushRawFunction(L, keys)) {
    lua_settop(L, restore.top());
    return CallFunctionSlow(lua, funName, dot, args, results);
  }
  for (const Value& a : args) a.Push(L);
  kiln::lua::detail::PCallWith(L, handler, static_cast<int>(args.size()), LUA_MULTRET);
  const int n = lua_gettop(L) - handler;
  results.clear();  // only now: `args` may view it
  results.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) results.push_back(Value::FromStack(L, handler + i));
}

void LumoManager::CallFunctionSlow(kiln::lua::State& lua, std::string_view funName, size_t dot,
                                   std::span<const Value> args, Values& results) {
  lua_State* L = kiln::lua::detail::GetCore(lua.get())->current();
  kiln::lua::StackRestore restore(L);
  const int base = restore.top();
  lua_pushcfunction(L, LookupAndCall);
  if (dot == std::string_view::npos) {
    lua_pushnil(L);
    lua_pushlstring(L, funName.data(), funName.size());
  } else {
    lua_pushlstring(L, funName.data(), dot);
    lua_pushlstring(L, funName.data() + dot + 1, funName.size() - dot - 1);
  }
  for (const Value& a : args) a.Push(L);
  kiln::lua::detail::PCall(L, static_cast<int>(args.size()) + 2, LUA_MULTRET);
  const int n = lua_gettop(L) - base;
  if (n == 1 && lua_touserdata(L, -1) == &kNoTable) {
    // The module defines its table when it loads; this call is dropped, the next one finds it.
    const std::string tableName(funName.substr(0, dot));
    try {
      lua.Call("require", {Value(tableName)});
    } catch (const ScriptError& e) {
      Runtime::Current().log().Error(e.message() + "\n" + e.traceback());
    }
    Runtime::Current().log().Error("获取table失败:" + tableName);
    results.clear();
    return;
  }
  results.clear();
  results.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) results.push_back(Value::FromStack(L, base + i));
}

void LumoManager::DispatchNotify(const Values& args) {
  kiln::lua::State* lua = luaEnv();
  if (!lua) return;
  Value fn = lua->GetGlobal(std::string(entry::kDispatchNotify));
  if (!fn.IsFunction()) return;
  (void)lua->Call(fn.AsFunction(), args);
}

void LumoManager::SendMsg(std::int32_t msgID, const kiln::lua::TableRef& msgData) {
  (void)CallFunction(entry::kNetworkSendMsg, {Value(msgID), Value(msgData)});
}

std::optional<kiln::lua::TableRef> LumoManager::GetTable(std::string_view tabName) {
  kiln::lua::State* lua = luaEnv();
  if (!lua) return std::nullopt;
  Value table = lua->GetGlobal(std::string(tabName));
  if (!table.IsTable()) return std::nullopt;
  return table.AsTable();
}

std::optional<kiln::lua::FunctionRef> LumoManager::GetLuaFunc(
    const std::optional<std::string>& tabName, std::string_view funcName) {
  kiln::lua::State* lua = luaEnv();
  if (!lua) return std::nullopt;
  Value fn = tabName ? GlobalTable(*lua, *tabName).Get(Value(funcName))
                     : lua->GetGlobal(std::string(funcName));
  if (!fn.IsFunction()) return std::nullopt;
  return fn.AsFunction();
}

std::optional<LumoManager::Values> LumoManager::CallLuaFunc(
    const std::optional<std::string>& tabName, std::string_view funcName, const Values& args) {
  if (!luaEnv()) return std::nullopt;
  auto fn = GetLuaFunc(tabName, funcName);
  if (!fn) throw ScriptError("function '" + std::string(funcName) + "' does not exist");
  Values results = fn->Call(args);
  fn->Release();
  return results;
}

std::optional<kiln::lua::Value> LumoManager::CallLuaField(const std::optional<std::string>& tabName,
                                                          std::string_view fieldName) {
  kiln::lua::State* lua = luaEnv();
  if (!tabName || !lua) return std::nullopt;
  kiln::lua::TableRef table = GlobalTable(*lua, *tabName);
  if (!table.Has(Value(fieldName))) return std::nullopt;
  return table.Get(Value(fieldName));
}

std::string LumoManager::getTraceback() {
  try {
    Values results = Require().Call(entry::kDebugTraceback);
    if (results.empty() || results[0].IsNil()) return "";
    return results[0].AsString();
  } catch (const ScriptError& e) {
    return " lua Traceback error \n" + e.message();
  }
}

void LumoManager::Clear() {
  state().luaBundle.clear();
}

void LumoManager::AddUpdater() {
  LumoState& s = state();
  kiln::GameObject* manager = s.config.managerObject.get();
  if (!manager) {
    kiln::Engine* engine = Runtime::Current().engine();
    if (!engine) return;
    manager = engine->Find("GameManager");
    if (!manager) {
      manager = engine->CreateGameObject("GameManager");
      engine->DontDestroyOnLoad(manager);
    }
    s.config.managerObject = manager;
  }
  if (!manager->GetComponent<LuaUpdater>()) manager->AddComponent<LuaUpdater>();
}

}  // namespace hearth
