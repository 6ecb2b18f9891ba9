/*
 * Carries failures across the Lua boundary in both directions. A failing script call passes
 * through the message handler, which packs text and traceback into a table that ThrowCallFailure
 * unpacks into a ScriptError. A failing native body ends in PushCurrentException, which turns the
 * C++ exception into a Lua string for the trampoline to raise. Native closures keep their callable
 * in a userdata whose finalizer is set here.
 */
#include "kiln/lua/protect.h"

#include "kiln/lua/stack_check.h"

namespace kiln::lua::detail {
namespace {

std::string StringAt(lua_State* L, int index) {
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return s ? std::string(s, n) : std::string("(non-string error)");
}

int NativeGc(lua_State* L) {
  static_cast<NativeBase*>(lua_touserdata(L, 1))->~NativeBase();
  return 0;
}

int NativeFnCall(lua_State* L) {
  int n = CallGuarded(L, [L] { return static_cast<NativeOf<NativeFn>&>(RunningNative(L)).fn(L); });
  if (n < 0) return lua_error(L);
  return n;
}

int PushStringThunk(lua_State* L) {
  auto* s = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushlstring(L, s->data(), s->size());
  return 1;
}

const char kNativeMeta[] = "kiln.lua.native";

}  // namespace

// Runs inside Lua's error path.
int MessageHandler(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    // Converts a copy, because lua_tostring changes a number in place.
    lua_pushvalue(L, 1);
    lua_tostring(L, -1);
  } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
  } else {
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_createtable(L, 2, 0);
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  luaL_traceback(L, L, nullptr, 1);
  lua_rawseti(L, -2, 2);
  return 1;
}

void ThrowCallFailure(lua_State* L, int handler) {
  std::string message, traceback;
  // Lua skips the handler on a memory error, so the error object can also arrive as a plain string
  // without a traceback.
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    message = StringAt(L, -1);
    lua_rawgeti(L, -2, 2);
    traceback = StringAt(L, -1);
    lua_pop(L, 2);
  } else {
    message = StringAt(L, -1);
  }
  lua_settop(L, handler - 1);
  throw ScriptError(std::move(message), std::move(traceback));
}

void PCall(lua_State* L, int nargs, int nresults) {
  // With a top of 5 and two arguments the function sits at 3; the handler takes that index and
  // moves the function to 4, so results start at 4 until the handler is removed.
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, MessageHandler);
  lua_insert(L, base);
  PCallWith(L, base, nargs, nresults);
  lua_remove(L, base);
}

void Protected(lua_State* L, lua_CFunction fn, int nargs, int nresults) {
  lua_pushcfunction(L, fn);
  lua_insert(L, -nargs - 1);
  PCall(L, nargs, nresults);
}

int PushCurrentException(lua_State* L) noexcept {
  std::string message;
  bool positioned = false;
  try {
    throw;
  } catch (const ScriptError& e) {
    // Already positioned by Lua: pass it on unchanged.
    message = e.message();
    positioned = true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown native exception";
  }
  if (!positioned) {
    luaL_where(L, 1);  // pushes a short string: no allocation failure worth guarding
    size_t n = 0;
    const char* where = lua_tolstring(L, -1, &n);
    message.insert(0, where, n);
    lua_pop(L, 1);
  }
  // Creating the Lua string can raise a memory error, hence the protected call; `message` outlives
  // it, and either outcome leaves exactly one value.
  lua_pushcfunction(L, PushStringThunk);
  lua_pushlightuserdata(L, &message);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    // The protected push itself failed (out of memory): its error object stands in.
  }
  return -1;
}

void SetNativeMetatable(lua_State* L) {
  if (luaL_newmetatable(L, kNativeMeta)) {
    // Lua marks an object for finalization only if __gc is present when the metatable is set, so
    // the field goes in first.
    lua_pushcfunction(L, NativeGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
}

void PushNative(lua_State* L, NativeFn body, std::string name) {
  PushNativeClosure(L, NativeFnCall, std::move(body), std::move(name));
}

void ThrowClosed() {
  throw ScriptError("the Lua machine is closed");
}

void RawGetField(lua_State* L, int index, std::string_view key) {
  index = lua_absindex(L, index);
  lua_pushlstring(L, key.data(), key.size());
  lua_rawget(L, index);
}

void RawSetField(lua_State* L, int index, std::string_view key) {
  // Made absolute before the key is pushed, which would shift a relative index by one.
  index = lua_absindex(L, index);
  lua_pushlstring(L, key.data(), key.size());
  lua_insert(L, -2);
  lua_rawset(L, index);
}

}  // namespace kiln::lua::detail
