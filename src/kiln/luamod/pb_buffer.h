#pragma once

// The byte-level parts of the "pb" module: pb.pack / pb.unpack / pb.result, and the
// submodules "pb.buffer" (a growing byte buffer), "pb.slice" (a read cursor over bytes with
// nested length-delimited levels), "pb.conv" (the wire conversions of single numbers) and
// "pb.io" (whole-file and standard-stream bytes). Same thread rules as the Lua state.

#include <lua.hpp>

namespace kiln::luamod::pb {

// The bytes of a string, pb.Buffer or pb.Slice (its unread part) at `index`; nullptr for
// anything else. Valid while the value stays on the stack unchanged.
const char* ToBytes(lua_State* L, int index, size_t* size);
// Appends `size` bytes to the pb.Buffer at `index`; false when it is not one (or out of memory).
[[nodiscard]] bool AppendToBuffer(lua_State* L, int index, const char* bytes, size_t size);

// Adds pack, unpack and result to the pb table at `pb`, and makes the submodules loaded.
void OpenBufferFunctions(lua_State* L, int pb);

}  // namespace kiln::luamod::pb

extern "C" {
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);
}
