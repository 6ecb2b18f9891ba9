#pragma once

// The byte-level parts of the "pb" module: pb.pack / pb.unpack / pb.result, and the
// submodules "pb.buffer" (a growing byte buffer), "pb.slice" (a read cursor over bytes with
// nested length-delimited levels), "pb.conv" (the wire conversions of single numbers) and
// "pb.io" (whole-file and standard-stream bytes). Same thread rules as the Lua state.

#include <lua.hpp>

namespace kiln::luamod::pb {

// Adds pack, unpack and result to the pb table at `pb`, and makes the submodules loaded.
void OpenBufferFunctions(lua_State* L, int pb);

}  // namespace kiln::luamod::pb

extern "C" {
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);
}
