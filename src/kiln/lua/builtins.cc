/*
 * Lists the native modules in static storage, so the returned span stays valid.
 */
#include "kiln/lua/builtins.h"

extern "C" {
#include <lua-lpeg.h>
}

namespace kiln::lua {

std::span<const Builtin> DefaultBuiltins() {
  static constexpr Builtin kBuiltins[] = {
      {"lpeg", luaopen_lpeg},
  };
  return kBuiltins;
}

}  // namespace kiln::lua
