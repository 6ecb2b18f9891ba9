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
#include "hearth/util/manager_object.h"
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

// tolower is undefined for negative values other than EOF, so the characters pass through unsigned
// char first.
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
  // The first two slots are the names: a call with three arguments arrives with a top of 5.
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
      // The address of kNoTable marks the missing table. A nil or a string would not do, since a
      // script function may return those itself.
      lua_pushlightuserdata(L, const_cast<char*>(&kNoTable));
      return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isfunction(L, -1))
      return luaL_error(L, "attempt to call a nil value (field '%s' of '%s')", lua_tostring(L, 2),
                        lua_tostring(L, 1));
  }
  // With two arguments the stack is table name, field name, a, b, globals, table, function. The
  // insert moves the function to slot 3, below a and b, and settop(5) cuts the globals and the
  // table, which leaves the layout lua_call needs.
  lua_insert(L, 3);
  lua_settop(L, 3 + nargs);
  lua_call(L, nargs, LUA_MULTRET);
  // The results replace the function and its arguments from slot 3 on, so the two names below them
  // are not counted.
  return lua_gettop(L) - 2;
}

// Makes the entry for `funName`, replacing the oldest. The registry is shared by every thread
// of the machine, and the machine is never replaced. Kept out of line: the hot path only looks.
[[gnu::noinline]] const CallKeyCache::Entry& AddCallKeys(CallKeyCache& cache, lua_State* L,
                                                         std::string_view funName) {
  auto& e = cache.entries[cache.next];
  cache.next = (cache.next + 1) % cache.entries.size();
  // Frees the old entry's registry slots before they are overwritten, or they would stay taken.
  // luaL_unref ignores LUA_NOREF, which a plain global has as its table key.
  for (int ref : {e.tableKey, e.functionKey}) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  e = CallKeyCache::Entry{.name = std::string(funName), .tableKey = LUA_NOREF};
  // The split is at the first dot: "Game.OnDestroy" gives table "Game" and function "OnDestroy",
  // and "Update" gives a function alone. CallFunctionSlow splits the same way, and the two must
  // agree.
  const size_t dot = funName.find('.');
  const std::string_view function =
      dot == std::string_view::npos ? funName : funName.substr(dot + 1);
  if (dot != std::string_view::npos) {
    lua_pushlstring(L, funName.data(), dot);
    e.tableKey = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_pushlstring(L, function.data(), function.size());
  // Holding the key as a Lua string in the registry lets later calls push it by number, without
  // handing its text to Lua again.
  e.functionKey = luaL_ref(L, LUA_REGISTRYINDEX);
  return e;
}

// The reference points into the cache, and a later miss may overwrite that entry, so use it at
// once and do not keep it.
const CallKeyCache::Entry& CallKeys(CallKeyCache& cache, lua_State* L, std::string_view funName) {
  for (const auto& e : cache.entries)
    if (e.Is(funName)) return e;
  return AddCallKeys(cache, L, funName);
}

// Pushes the globals, the table when the name has one, and the function, found with raw gets
// only, which run no script code and so cannot raise. Answers the function's index, or 0 when
// a raw get misses or finds no function: only then could a metamethod change the answer, so
// the full lookup decides. `handler` is the index of the slot just below.
int PushRawFunction(lua_State* L, const CallKeyCache::Entry& keys, int handler) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const bool dotted = keys.tableKey != LUA_NOREF;
  if (dotted) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, keys.tableKey);
    // A return of 0 leaves the pushed values on the stack; the caller cuts them off.
    if (lua_rawget(L, -2) != LUA_TTABLE) return 0;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, keys.functionKey);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) return 0;
  // Each raw get replaces its key with the value found. With the handler at 5, a dotted name puts
  // the globals at 6, the table at 7 and the function at 8; a plain one has the function at 7.
  return handler + (dotted ? 3 : 2);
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

// For callers that cannot go on without the machine; those that can do nothing instead test
// luaEnv() for null.
kiln::lua::State& LumoManager::Require() {
  kiln::lua::State* lua = luaEnv();
  if (!lua) throw ScriptError("the Lua machine is not started");
  return *lua;
}

// onLoaded is taken by value so that it lives in the routine's own frame across the wait. The
// bundle requests go out before the wait, and LoadFile checks for itself whether a bundle is done.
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
  s.luaEnv = std::make_unique<kiln::lua::State>(s.config.scriptOrigin);
  // A module the bundles lack is no error yet: the next searcher may have it, and when none
  // does, require's own error carries this searcher's reason.
  s.luaEnv->SetModuleLoader([](const std::string& name) -> std::optional<kiln::lua::ModuleChunk> {
    std::string error;
    auto bytes = FindInBundles(name, error);
    if (!bytes)
      return error.empty() ? std::nullopt
                           : std::optional(kiln::lua::ModuleChunk{{}, {}, std::move(error)});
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

// Answers null when no bundle source is configured; LoadFile then reports the bundle as not
// loaded.
std::shared_ptr<ScriptBundle> LumoManager::RequestBundle(const std::string& key) {
  LumoState& s = state();
  if (!s.config.bundles) return nullptr;
  return s.config.bundles->RequestBundle(Lower(s.luaDir + key + ".kiln3d"));
}

std::optional<std::string> LumoManager::FindInBundles(const std::string& file, std::string& error) {
  LumoState& s = state();
  try {
    const std::string resPath = DotsToSlashes(file);
    if (PlatformUtility::IsWindows()) {
      if (auto bytes = ReadFile(resPath, s.config.basePath + s.luaDir)) return bytes;
    }
    const auto dot = file.find('.');
    // A plain name is no bundle's: the next searcher (files beside the script) looks for it.
    if (dot == std::string::npos) return std::nullopt;
    const std::string key = file.substr(0, dot);
    auto it = s.luaBundle.find(key);
    // Without a bundle source nothing is remembered, so a source set later is asked.
    if (it == s.luaBundle.end()) {
      if (auto requested = RequestBundle(key)) it = s.luaBundle.emplace(key, requested).first;
    }
    const std::string bundleName = Lower(s.luaDir + key + ".kiln3d");
    ScriptBundle* bundle = it == s.luaBundle.end() ? nullptr : it->second.get();
    if (!bundle) throw std::runtime_error("script bundle " + bundleName + " is not loaded");
    if (!bundle->isDone() || !bundle->error().empty())
      throw std::runtime_error("script bundle " + bundleName +
                               " is not loaded: " + bundle->error());
    auto text = bundle->LoadText(file.substr(dot + 1), error);
    if (!text) throw std::runtime_error(error);
    return text;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::optional<std::string> LumoManager::LoadFile(const std::string& file) {
  std::string error;
  auto text = FindInBundles(file, error);
  if (!text)
    Runtime::Current().log().Error(
        file + "\n" +
        (error.empty() ? "module name has no '.' (no script bundle to look in)" : error) + "\n" +
        kiln::CaptureStackTrace());
  return text;
}

// Looks in one directory, without descending, for a file whose name matches apart from case and
// extension: "Game/Game" finds Game/game.lua. Should several match, the first in directory order
// is taken, and that order is unspecified.
std::optional<std::string> LumoManager::ReadFile(std::string resPath, const std::string& rootPath) {
  resPath = DotsToSlashes(std::move(resPath));
  const fs::path full(rootPath + resPath);
  const std::string name = Lower(full.filename().stem().string());
  const fs::path dir = full.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  // The error_code overloads turn a failure while listing the directory into the end of the loop
  // instead of an exception.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path& p = it->path();
    // A file Game.meta has the stem "Game" and could otherwise be returned in place of the script.
    if (p.extension() == ".meta") continue;
    if (Lower(p.stem().string()) != name) continue;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return std::nullopt;
}

namespace {

// The result readers of the two CallFunction forms: `Read(L, first, n)` takes the n results
// from stack index `first`.
struct IntoArray {
  LumoManager::Values& results;
  void Read(lua_State* L, int first, int n) const {
    // With an unchanged result count the vector is left alone and its values are assigned in
    // place, so a caller that reuses one array avoids reallocating it.
    if (results.size() != static_cast<size_t>(n)) results.resize(static_cast<size_t>(n));
    kiln::lua::Value* out = results.data();
    for (int i = 0; i < n; ++i) out[i].AssignFromStack(L, first + i);
  }
};

struct NewArray {
  LumoManager::Values& results;  // empty
  void Read(lua_State* L, int first, int n) const {
    results.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) results.emplace_back().AssignFromStack(L, first + i);
  }
};

}  // namespace

// The hot path shared by both forms: one state lookup, the cached keys, raw lookups, the call
// under a traceback handler, the results read in place and one stack reset.
template <class Reader>
void LumoManager::CallFunctionWith(std::string_view funName, std::span<const Value> args,
                                   Values& results, Reader reader) {
  LumoState& s = Runtime::Current().State<LumoState>();
  if (!s.luaEnv) throw ScriptError("the Lua machine is not started");
  lua_State* L = kiln::lua::detail::GetCore(s.luaEnv->get())->current();
  const int nargs = static_cast<int>(args.size());
  // Beside the arguments the stack takes the handler, the globals, the table and the function, so
  // the reserve must stay above nargs + 4.
  kiln::lua::detail::Reserve(L, nargs + 8);
  kiln::lua::StackRestore restore(L);
  // The handler is pushed next, so it lands just above the current top. It has to lie below the
  // function for the protected call to find it by index.
  const int handler = restore.top() + 1;
  kiln::lua::detail::PushMessageHandler(L);
  const int fn = PushRawFunction(L, CallKeys(s.callKeys, L, funName), handler);
  if (fn == 0) {
    // Drops the handler and whatever the failed lookup pushed, so the slow path starts from the
    // original top.
    lua_settop(L, restore.top());
    return CallFunctionSlow(*s.luaEnv, funName, args, results);
  }
  for (const Value& a : args) a.Push(L);
  kiln::lua::detail::PCallWith(L, handler, nargs, LUA_MULTRET);
  // The results begin where the function stood: with fn at 8 and a top of 9 there are two, and
  // with a top of 7 there are none.
  reader.Read(L, fn, lua_gettop(L) - fn + 1);  // only now: `args` may view the results
}

LumoManager::Values LumoManager::CallFunction(std::string_view funName, const Values& args) {
  Values out;
  CallFunctionWith(funName, args, out, NewArray{out});
  return out;
}

// Overwrites the contents of results. args may point into the same array, because the arguments
// are copied to the Lua stack before a result is written.
void LumoManager::CallFunction(std::string_view funName, std::span<const Value> args,
                               Values& results) {
  CallFunctionWith(funName, args, results, IntoArray{results});
}

// Repeats the lookup with ordinary gets, so metamethods on the globals or the table take part.
// They may raise, which is why the lookup runs inside LookupAndCall under protection and not here.
void LumoManager::CallFunctionSlow(kiln::lua::State& lua, std::string_view funName,
                                   std::span<const Value> args, Values& results) {
  lua_State* L = kiln::lua::detail::GetCore(lua.get())->current();
  kiln::lua::StackRestore restore(L);
  const int base = restore.top();
  const size_t dot = funName.find('.');
  lua_pushcfunction(L, LookupAndCall);
  if (dot == std::string_view::npos) {
    // A nil in the first slot tells LookupAndCall that the name is a plain global.
    lua_pushnil(L);
    lua_pushlstring(L, funName.data(), funName.size());
  } else {
    lua_pushlstring(L, funName.data(), dot);
    lua_pushlstring(L, funName.data() + dot + 1, funName.size() - dot - 1);
  }
  for (const Value& a : args) a.Push(L);
  // The two extra arguments are the names, which LookupAndCall takes off again.
  kiln::lua::detail::PCall(L, static_cast<int>(args.size()) + 2, LUA_MULTRET);
  // Both tests are needed: one result alone could be an ordinary answer, and the address shows
  // that it is the sentinel.
  if (lua_gettop(L) == base + 1 && lua_touserdata(L, -1) == &kNoTable) {
    // The module defines its table when it loads; this call is dropped, the next one finds it.
    const std::string tableName(funName.substr(0, dot));
    // A module that fails to load is logged and goes no further, so the caller gets an empty
    // result in that case too.
    try {
      lua.Call("require", {Value(tableName)});
    } catch (const ScriptError& e) {
      Runtime::Current().log().Error(e.message() + "\n" + e.traceback());
    }
    Runtime::Current().log().Error("获取table失败:" + tableName);
    results.clear();
    return;
  }
  IntoArray{results}.Read(L, base + 1, lua_gettop(L) - base);
}

// A missing machine or script function drops the notification silently. A script error is not
// caught here.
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

// Without tabName the function is looked up among the globals. A missing table throws through
// GlobalTable, while a missing function, or a field of another type, gives an empty answer.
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
  auto results = fn->Call(args);
  fn->Release();
  return Values(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
}

std::optional<kiln::lua::Value> LumoManager::CallLuaField(const std::optional<std::string>& tabName,
                                                          std::string_view fieldName) {
  kiln::lua::State* lua = luaEnv();
  if (!tabName || !lua) return std::nullopt;
  kiln::lua::TableRef table = GlobalTable(*lua, *tabName);
  // Has is asked first so that an absent field is answered as empty and not as a nil value.
  if (!table.Has(Value(fieldName))) return std::nullopt;
  return table.Get(Value(fieldName));
}

std::string LumoManager::getTraceback() {
  try {
    auto results = Require().Call(entry::kDebugTraceback);
    if (results.empty() || results[0].IsNil()) return "";
    return results[0].AsString();
  } catch (const ScriptError& e) {
    return " lua Traceback error \n" + e.message();
  }
}

// Lets go of the bundles but keeps the machine; the next LoadFile that needs a bundle requests it
// again.
void LumoManager::Clear() {
  state().luaBundle.clear();
}

kiln::GameObject* LumoManager::ManagerObject() {
  LumoState& s = state();
  if (kiln::GameObject* manager = s.config.managerObject.get()) return manager;
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) return nullptr;
  kiln::GameObject* manager = FindOrCreateManagerObject(*engine);
  s.config.managerObject = manager;
  return manager;
}

void LumoManager::AddUpdater() {
  kiln::GameObject* manager = ManagerObject();
  if (manager && !manager->GetComponent<LuaUpdater>()) manager->AddComponent<LuaUpdater>();
}

}  // namespace hearth
