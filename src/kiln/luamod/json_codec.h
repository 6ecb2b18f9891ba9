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
// Scratch buffers above this size are freed after a call instead of kept for the next.
inline constexpr size_t kKeptScratch = size_t{4} << 20;

struct EncodeOptions {
  bool pretty = false;
  bool sort_keys = false;
  bool empty_table_as_array = false;
  int max_depth = kDefaultEncodeDepth;  // at most kMaxDepth; 0 or less fails every table
};

// rapidjson.null: a light userdata holding the address of this constant. Only it encodes as
// null; other light userdata (a NULL pointer included) are not JSON values.
inline constexpr char kNullTarget = 0;
inline void PushNull(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kNullTarget));
}
inline bool IsNull(lua_State* L, int index) {
  return lua_touserdata(L, index) == &kNullTarget && lua_islightuserdata(L, index);
}

// The module's functions share four upvalues, pushed by PushUpvalues: the array and object
// metatables and the reusable decoder and encoder scratch. Decode and Encode read them, so they
// are called only from functions registered with them.
inline constexpr int kUpvalueCount = 4;
void PushUpvalues(lua_State* L);
void PushDecoder(lua_State* L);
void PushEncoder(lua_State* L);

// Pushes the value decoded from `text` (1 result) or nil and a message (2 results). The text
// must stay alive for the call. A string's text ends at `size` or at its first NUL byte,
// whichever comes first. A file's bytes (`from_file`) are read as a stream is: a NUL inside a
// string is a bad character there, and error offsets count one more (as the public module's
// load reports them). Call from a frame that owns no C++ objects.
int Decode(lua_State* L, const char* text, size_t size, bool from_file = false);

// Pushes the __jsontype mark of the table at `index` as a normal index of its metatable reads it
// (through the metatable's own __index chain of tables; functions there are not called), or nil.
void PushMark(lua_State* L, int index);

// Pushes the JSON text of the value at `index` (1 result) or nil and a message (2 results).
int Encode(lua_State* L, int index, const EncodeOptions& options);

}  // namespace kiln::luamod::json
