#pragma once
// RAII proof that a binding function leaves the Lua stack as it found it (plus an expected
// number of pushed results). In debug builds a mismatch on the normal path aborts with the
// place and both heights; on every build, leaving the scope by an exception resets the stack to
// its height at entry, so a throwing path cannot leak slots either. StackRestore is the cheap
// form for hot paths: it sets the height back on every exit, which keeps the stack balanced by
// construction. Thread of the machine only.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "kiln/lua/lua_api.h"

namespace kiln::lua {

class StackCheck {
 public:
  explicit StackCheck(lua_State* L, int delta = 0, const char* where = __builtin_FUNCTION())
      : L_(L),
        top_(lua_gettop(L)),
        delta_(delta),
        where_(where),
        exceptions_(std::uncaught_exceptions()) {}
  StackCheck(const StackCheck&) = delete;
  StackCheck& operator=(const StackCheck&) = delete;

  ~StackCheck() {
    if (std::uncaught_exceptions() > exceptions_) {
      lua_settop(L_, top_);
      return;
    }
#ifndef NDEBUG
    if (lua_gettop(L_) != top_ + delta_) {
      std::fprintf(stderr, "Lua stack unbalanced in %s: expected %d, found %d\n", where_,
                   top_ + delta_, lua_gettop(L_));
      std::abort();
    }
#endif
  }

 private:
  lua_State* L_;
  int top_;
  int delta_;
  const char* where_;
  int exceptions_;
};

class StackRestore {
 public:
  explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;
  ~StackRestore() { lua_settop(L_, top_); }

  [[nodiscard]] int top() const { return top_; }

 private:
  lua_State* L_;
  int top_;
};

}  // namespace kiln::lua
