#pragma once

// Native Lua modules written against the public Lua C API only, as a third-party module is:
// "rapidjson" (JSON over RapidJSON), "pb" (protocol buffers over libprotobuf's descriptor pool
// and dynamic messages) and "protoc" (.proto text to schema, over libprotoc's parser). A host
// registers them as built-ins (package.preload or luaL_requiref). Each Lua state keeps its own
// schema registry and options; like the state itself, the modules are used by one thread at a
// time. docs/lua-modules.md describes what the scripts see.

#include <lua.hpp>

extern "C" {
int luaopen_rapidjson(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_protoc(lua_State* L);
// Submodules of "pb"; luaopen_pb also places them in package.loaded.
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);
}
