#pragma once

// The JSON codec behind the "rapidjson" module: Lua values to JSON text and back, over
// RapidJSON's SAX reader and writers. Both directions are bounded (nesting depth), report
// failures as (nil, message) (the module raises encode failures) and leave the Lua stack with
// exactly their results. Same thread rules as the Lua state they run on.

#include <cstddef>
#include <lua.hpp>

namespace kiln::luamod::json {

inline constexpr int kMaxDepth = 1000;
// Registry names of the metatables that mark decoded (or script-marked) tables.
inline constexpr const char* kArrayMeta = "json.array";
inline constexpr const char* kObjectMeta = "json.object";
inline constexpr int kDefaultEncodeDepth = 128;

struct EncodeOptions {
  bool pretty = false;
  bool sort_keys = false;
  bool empty_table_as_array = false;
  int max_depth = kDefaultEncodeDepth;  // clamped to 1..kMaxDepth
};

// The module's functions share four upvalues, pushed by PushUpvalues: the array and object
// metatables and the reusable decoder and encoder scratch. Decode and Encode read them, so they
// are called only from functions registered with them.
inline constexpr int kUpvalueCount = 4;
void PushUpvalues(lua_State* L);
void PushDecoder(lua_State* L);
void PushEncoder(lua_State* L);

// Pushes the value decoded from `text` (1 result) or nil and a message (2 results). The text
// must stay alive for the call and end with a NUL (as Lua strings and std::string do). Call from a
// frame that owns no C++ objects.
int Decode(lua_State* L, const char* text, size_t size);

// Pushes the JSON text of the value at `index` (1 result) or nil and a message (2 results).
int Encode(lua_State* L, int index, const EncodeOptions& options);

}  // namespace kiln::luamod::json
