#pragma once

// rapidjson.Document, SchemaDocument and SchemaValidator: RapidJSON DOM documents held by Lua
// userdata, with JSON Pointer access, and JSON Schema validation. Values cross between Lua and a
// document as JSON text through the module's codec, so they follow the same rules as
// encode/decode. Same thread rules as the Lua state.

#include <lua.hpp>

namespace kiln::luamod::json {

// Adds Document, SchemaDocument and SchemaValidator to the module table at the top of the stack.
// Needs the module's upvalues (json_codec.h) pushed above it; pops them.
void OpenDocuments(lua_State* L);

}  // namespace kiln::luamod::json
