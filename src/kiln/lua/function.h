#pragma once
// A Lua function called through a fixed C++ signature: Function<int(std::string, double)>.
// Arguments and the result cross through Stack<T>; a script error, a result of the wrong type
// or a call after the machine has closed throws ScriptError. Copyable (each copy holds its own
// reference). Machine thread only.

#include <utility>

#include "kiln/lua/protect.h"
#include "kiln/lua/stack.h"
#include "kiln/lua/stack_check.h"

namespace kiln::lua {

template <class Sig>
class Function;

template <class R, class... A>
class Function<R(A...)> {
 public:
  Function() = default;
  explicit Function(FunctionRef fn) : fn_(std::move(fn)) {}

  R operator()(A... args) const {
    lua_State* L = fn_.Thread();
    detail::Reserve(L, static_cast<int>(sizeof...(A)) + 3);
    StackCheck check(L);
    fn_.Push(L);
    (Stack<std::remove_cvref_t<A>>::Push(L, std::forward<A>(args)), ...);
    if constexpr (std::is_void_v<R>) {
      detail::PCall(L, sizeof...(A), 0);
    } else {
      detail::PCall(L, sizeof...(A), 1);
      try {
        R result = Stack<std::remove_cvref_t<R>>::Get(L, -1);
        lua_pop(L, 1);
        return result;
      } catch (const BadValue& e) {
        throw ScriptError(std::string("bad result from Lua function (") + e.what() + ")");
      }
    }
  }

  [[nodiscard]] bool valid() const { return fn_.valid(); }
  explicit operator bool() const { return valid(); }
  void Release() { fn_.Release(); }
  [[nodiscard]] const FunctionRef& ref() const { return fn_; }

 private:
  FunctionRef fn_;
};

}  // namespace kiln::lua
