#pragma once
// The native Lua modules every machine offers through package.preload.

#include <span>

#include "kiln/lua/lua_api.h"

namespace kiln::lua {

struct Builtin {
  const char* name;
  lua_CFunction open;
};

std::span<const Builtin> DefaultBuiltins();

}  // namespace kiln::lua
