#pragma once
// The two crossings of the Lua boundary. Into Lua: every call is a protected call whose message
// handler records the traceback, and a failure becomes a ScriptError. Out of Lua: native bodies
// run inside CallGuarded, which catches every C++ exception and leaves the message on the stack,
// so that lua_error is raised only by a trampoline frame that owns nothing. Machine thread only.

#include <string>
#include <string_view>
#include <utility>

#include "kiln/lua/core.h"
#include "kiln/lua/script_error.h"

namespace kiln::lua::detail {

// Calls the function below `nargs` arguments with a traceback handler, leaving `nresults`
// results (LUA_MULTRET allowed). On failure the function and arguments are gone and the error
// is thrown as a ScriptError.
void PCall(lua_State* L, int nargs, int nresults);

// The traceback handler: replaces the error object by {message, traceback}. A plain C function
// without upvalues, so pushing it allocates nothing.
int MessageHandler(lua_State* L);
inline void PushMessageHandler(lua_State* L) {
  lua_pushcfunction(L, MessageHandler);
}

// Throws the failure of a protected call whose handler sat at `handler`, cutting the stack
// back to below the handler.
[[noreturn]] void ThrowCallFailure(lua_State* L, int handler);

// A call with a handler the caller pushed (PushMessageHandler) at stack index `handler`, below
// the function. Leaves the handler in place on success; on failure the stack is cut back to
// below the handler and a ScriptError is thrown.
inline void PCallWith(lua_State* L, int handler, int nargs, int nresults) {
  if (lua_pcall(L, nargs, nresults, handler) != LUA_OK) ThrowCallFailure(L, handler);
}

// Runs `fn` (a plain C function that owns nothing) as a protected call over the top `nargs`
// values, so that metamethods and allocation errors inside it cannot escape as longjmps.
void Protected(lua_State* L, lua_CFunction fn, int nargs, int nresults);

// Pushes the message of the exception being handled (positioned like a Lua error unless it is
// a ScriptError, which Lua positioned already) and answers -1. Only inside a catch handler.
int PushCurrentException(lua_State* L) noexcept;

// Runs a native body (`body()` answers its result count). Returns that count, or -1 with the
// error message pushed. Every C++ object of the body is gone when it returns.
template <class Body>
int CallGuarded(lua_State* L, Body&& body) noexcept {
  Core* core = GetCore(L);
  lua_State* previous = core->active;
  core->active = L;
  try {
    int n = body();
    core->active = previous;
    return n;
  } catch (...) {
    core->active = previous;
    return PushCurrentException(L);
  }
}

// The payload of a native closure (its first upvalue): the name used in error messages, and in
// derived types the callable itself. Destroyed by the collector.
struct NativeBase {
  explicit NativeBase(std::string n) : name(std::move(n)) {}
  virtual ~NativeBase() = default;
  std::string name;
};

template <class F>
struct NativeOf final : NativeBase {
  NativeOf(F f, std::string n) : NativeBase(std::move(n)), fn(std::move(f)) {}
  F fn;
};

// The payload of the running native closure.
inline NativeBase& RunningNative(lua_State* L) {
  return *static_cast<NativeBase*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Gives the new payload userdata on top its finalizer.
void SetNativeMetatable(lua_State* L);

// Pushes a closure of `trampoline` over a new NativeOf<F> payload.
template <class F>
void PushNativeClosure(lua_State* L, lua_CFunction trampoline, F fn, std::string name) {
  void* memory = lua_newuserdatauv(L, sizeof(NativeOf<F>), 0);
  new (memory) NativeOf<F>(std::move(fn), std::move(name));
  SetNativeMetatable(L);
  lua_pushcclosure(L, trampoline, 1);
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
  int n = CallGuarded(L, [L] { return Body(L); });
  if (n < 0) return lua_error(L);
  return n;
}

}  // namespace kiln::lua::detail
