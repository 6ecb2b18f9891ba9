#pragma once
// The Lua 5.4 C API as the binding layer sees it. Debian builds Lua as C, so the headers are
// wrapped for C linkage here and nowhere else.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
