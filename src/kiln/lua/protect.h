#pragma once
// The two crossings of the Lua boundary. Into Lua: every call is a protected call whose message
// handler records the traceback, and a failure becomes a ScriptError. Out of Lua: native bodies
// run inside RunGuarded, which catches every C++ exception and leaves the message on the stack,
// so that lua_error is raised only by a trampoline frame that owns nothing. Machine thread only.

#include <string>
#include <string_view>

#include "kiln/lua/core.h"
#include "kiln/lua/script_error.h"

namespace kiln::lua::detail {

// Calls the function below `nargs` arguments with a traceback handler, leaving `nresults`
// results (LUA_MULTRET allowed). On failure the function and arguments are gone and the error
// is thrown as a ScriptError.
void PCall(lua_State* L, int nargs, int nresults);

// Runs `fn` (a plain C function that owns nothing) as a protected call over the top `nargs`
// values, so that metamethods and allocation errors inside it cannot escape as longjmps.
void Protected(lua_State* L, lua_CFunction fn, int nargs, int nresults);

// Runs a native body. Returns its result count, or -1 with the error message pushed.
using RawBody = int (*)(lua_State* L, const void* context);
int RunGuarded(lua_State* L, RawBody body, const void* context) noexcept;
inline int RunGuarded(lua_State* L, const NativeFn& body) noexcept {
  return RunGuarded(
      L, [](lua_State* L, const void* fn) { return (*static_cast<const NativeFn*>(fn))(L); },
      &body);
}

// Pushes a Lua function that runs `body` guarded; `name` is used in error messages.
void PushNative(lua_State* L, NativeFn body, std::string name);

// Rejects an operation on a machine that has been closed.
[[noreturn]] void ThrowClosed();

// Raw (metamethod-free) field access on the table at `index`.
void RawGetField(lua_State* L, int index, std::string_view key);
void RawSetField(lua_State* L, int index, std::string_view key);  // pops the value

// The trampoline for plain bodies: a frame that owns nothing raises the error.
template <int (*Body)(lua_State*)>
int Guarded(lua_State* L) {
  int n = RunGuarded(
      L, [](lua_State* L, const void*) { return Body(L); }, nullptr);
  if (n < 0) return lua_error(L);
  return n;
}

}  // namespace kiln::lua::detail
