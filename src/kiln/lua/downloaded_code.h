#pragma once
// The standard library as a machine for downloaded scripts has it: `load`, `loadfile`,
// `dofile` and Lua's file searcher take text chunks only (a damaged binary chunk can crash the
// virtual machine, which trusts precompiled code), and the ways to start processes or load
// native code (`os.execute`, `io.popen`, `package.loadlib`, `package.cpath` and the two C
// searchers) are removed. Main thread only, like the machine.

#include "kiln/lua/lua_api.h"

namespace kiln::lua::detail {

// Applies the above to a machine whose standard libraries were just opened, before any other
// searcher is added.
void RestrictToDownloadedCode(lua_State* L);

}  // namespace kiln::lua::detail
