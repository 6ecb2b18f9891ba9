// The "rapidjson" Lua module: decode/encode/load/dump, null and the array/object markers.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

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
  // Any number, numeric strings included, truncated; above the limit it is the limit.
  lua_getfield(L, index, "max_depth");
  if (lua_isnumber(L, -1)) {
    const lua_Number depth = lua_tonumber(L, -1);
    if (!(depth < kMaxDepth)) {
      options.max_depth = kMaxDepth;
    } else if (depth < 0) {
      options.max_depth = 0;
    } else {
      options.max_depth = static_cast<int>(depth);
    }
  }
  lua_pop(L, 4);
  return options;
}

// Raises `message` (or "out of memory" when the scratch could not be made) after freeing the
// scratch.
int RaiseFileError(lua_State* L, int scratch_index, const FileScratch* scratch,
                   const char* message) {
  if (scratch == nullptr) {
    lua_pushliteral(L, "out of memory");
  } else if (message != nullptr) {
    lua_pushstring(L, message);
  } else {
    lua_pushlstring(L, scratch->error.data(), scratch->error.size());
  }
  Box<FileScratch>::Dispose(L, scratch_index);
  return lua_error(L);
}

int LDecode(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    // A pointer and a length (the other form this message names) would let a script read any
    // memory, so only strings are taken.
    return luaL_argerror(L, 1, "required string or lightuserdata (points to a memory of a string)");
  }
  size_t size = 0;
  const char* text = lua_tolstring(L, 1, &size);
  return Decode(L, text, size);
}

int LEncode(lua_State* L) {
  if (lua_gettop(L) == 0) return luaL_error(L, "unsupported value type : no value");
  const EncodeOptions options = ReadOptions(L, 2);
  if (Encode(L, 1, options) == 2) return lua_error(L);
  return 1;
}

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// load(path): the file's value as decode gives it, a UTF-8 byte-order mark skipped; raises when
// the file cannot be opened.
int LLoad(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  auto* scratch = Box<FileScratch>::Push(L, kFileScratch);
  const int scratch_index = lua_gettop(L);
  bool ok = false;
  bool opened = false;
  if (scratch != nullptr) {
    try {
      ok = ReadFileBytes(path, &scratch->bytes, &scratch->error, &opened);
    } catch (...) {
      scratch->error = "out of memory";  // short enough not to allocate
    }
  }
  if (!ok && !opened) {
    lua_pushfstring(L, "error while open file: %s", path);
    return RaiseFileError(L, scratch_index, scratch, lua_tostring(L, -1));
  }
  if (!ok) scratch->bytes.clear();  // opened but unreadable (a directory): an empty document
  const char* text = scratch->bytes.data();
  size_t size = scratch->bytes.size();
  if (size >= 3 && std::memcmp(text, kUtf8Bom, 3) == 0) {
    text += 3;
    size -= 3;
  }
  const int results = Decode(L, text, size, true);
  Box<FileScratch>::Dispose(L, scratch_index);
  lua_remove(L, scratch_index);
  return results;
}

// dump(value, path [, option]): writes encode's text; nothing on success, raises otherwise.
int LDump(lua_State* L) {
  luaL_checkany(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const EncodeOptions options = ReadOptions(L, 3);
  if (Encode(L, 1, options) == 2) return lua_error(L);
  size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  auto* scratch = Box<FileScratch>::Push(L, kFileScratch);
  const int scratch_index = lua_gettop(L);
  bool ok = false;
  bool opened = false;
  if (scratch != nullptr) {
    try {
      ok = WriteFileBytes(path, text, size, &scratch->error, &opened);
    } catch (...) {
      scratch->error = "out of memory";
    }
  }
  if (!ok && !opened) {
    lua_pushfstring(L, "error while open file: %s", path);
    return RaiseFileError(L, scratch_index, scratch, lua_tostring(L, -1));
  }
  if (!ok) return RaiseFileError(L, scratch_index, scratch, nullptr);
  Box<FileScratch>::Dispose(L, scratch_index);
  return 0;
}

// object([t]) / array([t]): marks t (or a new table) so that it encodes as that shape. A table
// that already has a metatable keeps it, with __jsontype set in it.
int Mark(lua_State* L, const char* meta, const char* shape) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_argcheck(L, lua_type(L, 1) == LUA_TTABLE, 1, "optional table excepted");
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

int IsMarked(lua_State* L, const char* shape) {
  bool result = false;
  if (lua_type(L, 1) == LUA_TTABLE) {
    PushMark(L, 1);
    // As encode reads the mark: "array", or any other string for an object.
    const char* marker = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    result = marker != nullptr &&
             (std::string_view(marker) == "array") == (std::string_view(shape) == "array");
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
  luaL_setfuncs(L, kFunctions, kUpvalueCount);
  lua_insert(L, -1 - kUpvalueCount);  // module, then the upvalues
  OpenDocuments(L);
  PushNull(L);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, "0.7.2");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
