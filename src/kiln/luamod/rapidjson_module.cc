// The "rapidjson" Lua module: decode/encode/load/dump, null and the array/object markers.

#include <algorithm>
#include <string>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/json_codec.h"
#include "kiln/luamod/json_document.h"
#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/luamod.h"

namespace kiln::luamod::json {
namespace {

// Boxed on the Lua stack instead of held in C++ locals, because a Lua error raised while the
// strings are in use can leave the C function by longjmp, which skips local destructors.
struct FileScratch {
  std::string bytes;
  std::string error;
};
constexpr const char* kFileScratch = "kiln.rapidjson.file";

// Absent or nil options give the defaults, and another non-table raises. `index` has to be
// absolute, since the values pushed here would shift a relative one.
EncodeOptions ReadOptions(lua_State* L, int index) {
  EncodeOptions options;
  if (lua_isnoneornil(L, index)) return options;
  luaL_checktype(L, index, LUA_TTABLE);
  lua_getfield(L, index, "pretty");
  options.pretty = lua_toboolean(L, -1) != 0;
  lua_getfield(L, index, "sort_keys");
  options.sort_keys = lua_toboolean(L, -1) != 0;
  lua_getfield(L, index, "empty_table_as_array");
  options.empty_table_as_array = lua_toboolean(L, -1) != 0;
  lua_getfield(L, index, "max_depth");
  // Only an integer value counts: 10.0 or "10" keeps the default. Clamping happens in lua_Integer,
  // before the narrowing, so 0 becomes 1 and a huge value becomes kMaxDepth instead of wrapping.
  if (lua_isinteger(L, -1)) {
    const lua_Integer depth = lua_tointeger(L, -1);
    options.max_depth = static_cast<int>(std::clamp<lua_Integer>(depth, 1, kMaxDepth));
  }
  lua_pop(L, 4);
  return options;
}

// Returns nil and a message. The message is copied into a Lua string before Dispose, as it lives
// in the scratch.
int PushFileError(lua_State* L, int scratch_index, const FileScratch* scratch) {
  lua_pushnil(L);
  if (scratch == nullptr) {
    lua_pushliteral(L, "out of memory");
  } else {
    lua_pushlstring(L, scratch->error.data(), scratch->error.size());
  }
  Box<FileScratch>::Dispose(L, scratch_index);
  return 2;
}

int LDecode(lua_State* L) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 1, &size);
  return Decode(L, text, size);
}

int LEncode(lua_State* L) {
  // An explicit nil passes this check; only a missing argument raises.
  luaL_checkany(L, 1);
  const EncodeOptions options = ReadOptions(L, 2);
  // A result of 2 is the failure case, with the error value on top for lua_error to raise.
  if (Encode(L, 1, options) == 2) return lua_error(L);
  return 1;
}

int LLoad(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  auto* scratch = Box<FileScratch>::Push(L, kFileScratch);
  const int scratch_index = lua_gettop(L);
  bool ok = false;
  if (scratch != nullptr) {
    // C++ exceptions are stopped here so that they don't cross Lua's own frames.
    try {
      ok = ReadFileBytes(path, &scratch->bytes, &scratch->error);
    } catch (...) {
      scratch->error = "out of memory";  // short enough not to allocate
    }
  }
  if (!ok) return PushFileError(L, scratch_index, scratch);
  const int results = Decode(L, scratch->bytes.data(), scratch->bytes.size());
  Box<FileScratch>::Dispose(L, scratch_index);
  lua_remove(L, scratch_index);
  return results;
}

// Encoding failures raise, while file failures return nil and a message. Encoding comes first, so
// a value that can't be encoded leaves the file untouched.
int LDump(lua_State* L) {
  luaL_checkany(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const EncodeOptions options = ReadOptions(L, 3);
  if (Encode(L, 1, options) == 2) return lua_error(L);
  size_t size = 0;
  // `text` points into the Lua string, which stays on the stack below the scratch until the write
  // is over.
  const char* text = lua_tolstring(L, -1, &size);
  auto* scratch = Box<FileScratch>::Push(L, kFileScratch);
  const int scratch_index = lua_gettop(L);
  bool ok = false;
  if (scratch != nullptr) {
    try {
      ok = WriteFileBytes(path, text, size, &scratch->error);
    } catch (...) {
      scratch->error = "out of memory";
    }
  }
  if (!ok) return PushFileError(L, scratch_index, scratch);
  Box<FileScratch>::Dispose(L, scratch_index);
  lua_pushboolean(L, 1);
  return 1;
}

// object([t]) / array([t]): marks t (or a new table) so that it encodes as that shape. A table
// that already has a metatable keeps it, with __jsontype set in it.
int Mark(lua_State* L, const char* meta, const char* shape) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_argexpected(L, lua_type(L, 1) == LUA_TTABLE, 1, "optional table");
    // Drops extra arguments so that the table is on top, both for luaL_setmetatable and as the
    // result.
    lua_settop(L, 1);
    if (lua_getmetatable(L, 1)) {
      lua_pushstring(L, shape);
      lua_setfield(L, -2, "__jsontype");
      lua_settop(L, 1);
      return 1;
    }
  }
  luaL_setmetatable(L, meta);
  return 1;
}
int LObject(lua_State* L) {
  return Mark(L, kObjectMeta, "object");
}
int LArray(lua_State* L) {
  return Mark(L, kArrayMeta, "array");
}

// Answers false for a non-table or missing argument instead of raising.
int IsMarked(lua_State* L, const char* shape) {
  bool result = false;
  if (lua_type(L, 1) == LUA_TTABLE && lua_getmetatable(L, 1)) {
    lua_pushliteral(L, "__jsontype");
    // The raw read ignores any __index on the metatable itself.
    lua_rawget(L, -2);
    const char* marker = lua_tostring(L, -1);
    result = marker != nullptr && std::string_view(marker) == shape;
    lua_pop(L, 2);
  }
  lua_pushboolean(L, result);
  return 1;
}
int LIsObject(lua_State* L) {
  return IsMarked(L, "object");
}
int LIsArray(lua_State* L) {
  return IsMarked(L, "array");
}

// luaL_newmetatable pushes the existing table when the name is already registered, so opening the
// module again reuses the same marker.
void NewMarker(lua_State* L, const char* name, const char* shape) {
  luaL_newmetatable(L, name);
  lua_pushstring(L, shape);
  lua_setfield(L, -2, "__jsontype");
  lua_pop(L, 1);
}

}  // namespace

// The markers must be registered first, or nil is pushed in their place. The number of values
// pushed must equal kUpvalueCount, which luaopen_rapidjson uses to locate them.
void PushUpvalues(lua_State* L) {
  luaL_getmetatable(L, kArrayMeta);
  luaL_getmetatable(L, kObjectMeta);
  PushDecoder(L);
  PushEncoder(L);
}

}  // namespace kiln::luamod::json

extern "C" int luaopen_rapidjson(lua_State* L) {
  using namespace kiln::luamod::json;
  static const luaL_Reg kFunctions[] = {
      {"decode", LDecode},     {"encode", LEncode},   {"load", LLoad},
      {"dump", LDump},         {"object", LObject},   {"array", LArray},
      {"isobject", LIsObject}, {"isarray", LIsArray}, {nullptr, nullptr},
  };
  NewMarker(L, kArrayMeta, "array");
  NewMarker(L, kObjectMeta, "object");
  PushUpvalues(L);
  luaL_newlibtable(L, kFunctions);
  // luaL_setfuncs takes upvalues right above the table and pops them: give it copies.
  for (int i = 0; i < kUpvalueCount; ++i) lua_pushvalue(L, -1 - kUpvalueCount);
  // The copies keep their order although the index is fixed: with two upvalues a and b under the
  // table, -3 is a, and once that copy is pushed, -3 is b.
  luaL_setfuncs(L, kFunctions, kUpvalueCount);
  lua_insert(L, -1 - kUpvalueCount);  // module, then the upvalues
  // The lua_setfield calls below expect the module back on top, so the original upvalues must be
  // gone by then.
  OpenDocuments(L);
  // A null light userdata can be stored as a table value, unlike nil, and equals any other null
  // light userdata.
  lua_pushlightuserdata(L, nullptr);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, "0.7.1");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
