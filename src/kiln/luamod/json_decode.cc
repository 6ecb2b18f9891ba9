#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kiln/luamod/json_codec.h"
#include "kiln/luamod/json_number.h"
#include "kiln/luamod/lua_box.h"

namespace kiln::luamod::json {
namespace {

// Builds the Lua value directly on the Lua stack: each open container sits on the stack with,
// for objects, the pending key above it.
struct StackBuilder {
  lua_State* L = nullptr;
  int array_meta = 0;
  int object_meta = 0;
  int depth = 0;
  const char* error = nullptr;
  bool is_array[kMaxDepth + 1];  // set as each level opens
  lua_Integer count[kMaxDepth + 1];

  bool Place() {
    if (depth == 0) return true;
    if (is_array[depth]) {
      lua_rawseti(L, -2, ++count[depth]);
    } else {
      lua_rawset(L, -3);
    }
    return true;
  }
  bool Open(bool array) {
    if (depth >= kMaxDepth) {
      error = "nesting too deep";
      return false;
    }
    if (!lua_checkstack(L, 4)) {
      error = "out of Lua stack space";
      return false;
    }
    ++depth;
    is_array[depth] = array;
    count[depth] = 0;
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, array ? array_meta : object_meta);
    lua_setmetatable(L, -2);
    return true;
  }

  bool Null() {
    PushNull(L);
    return Place();
  }
  bool Bool(bool b) {
    lua_pushboolean(L, b);
    return Place();
  }
  bool Int(int i) {
    lua_pushinteger(L, i);
    return Place();
  }
  bool Uint(unsigned u) {
    lua_pushinteger(L, static_cast<lua_Integer>(u));
    return Place();
  }
  bool Int64(int64_t i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    return Place();
  }
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(std::numeric_limits<lua_Integer>::max())) {
      lua_pushnumber(L, static_cast<lua_Number>(u));
    } else {
      lua_pushinteger(L, static_cast<lua_Integer>(u));
    }
    return Place();
  }
  bool Double(double d) {
    lua_pushnumber(L, d);
    return Place();
  }
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    const Number n = ReadPaddedNumber(text, size);
    if (n.kind == Number::kTooBig) {
      error = kNumberTooBig;
      return false;
    }
    if (n.kind == Number::kInteger) {
      lua_pushinteger(L, static_cast<lua_Integer>(n.integer));
    } else {
      lua_pushnumber(L, n.real);  // a Lua integer cannot hold the unsigned ones
    }
    return Place();
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return Place();
  }
  bool StartObject() { return Open(false); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return Place();
  }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return Place();
  }
};

// Kept in the registry and reused, so a small document costs no scratch allocation.
struct DecodeScratch {
  std::optional<rapidjson::Reader> reader;
  StackBuilder builder;
  std::string text;      // a copy of the text, which the reader changes in place
  bool running = false;  // while a decode uses it (left set when a Lua error cut one short)
};

// Recursive parsing is bounded by the builder's depth limit. Numbers come as text (json_number.h).
// Parsing in place hands strings and numbers over where they lie in the copy of the text,
// instead of copying each one (a number byte by byte, twice) to the reader's own stack.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseInsituFlag;

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void PushDecoder(lua_State* L) {
  if (Box<DecodeScratch>::Push(L, "kiln.rapidjson.decoder") == nullptr) {
    luaL_error(L, "out of memory");
  }
}

int Decode(lua_State* L, const char* text, size_t size, bool from_file) {
  auto* scratch = Box<DecodeScratch>::Known(L, lua_upvalueindex(3));
  if (scratch == nullptr) return luaL_error(L, "rapidjson: decoder disposed");
  // A decode is already using the shared scratch when a finalizer, run by one of its
  // allocations, decodes (or when a Lua error cut the last one short): this one gets its own.
  int own = 0;
  if (scratch->running) {
    scratch = Box<DecodeScratch>::Push(L, "kiln.rapidjson.decoder");
    if (scratch == nullptr) return luaL_error(L, "out of memory");
    own = lua_gettop(L);
  }
  const int base = lua_gettop(L);
  StackBuilder& builder = scratch->builder;
  builder.L = L;
  builder.array_meta = lua_upvalueindex(1);
  builder.object_meta = lua_upvalueindex(2);

  const char* error = nullptr;
  size_t offset = 0;
  try {
    // The copy ends with NULs, so the stream needs no bounds checks and a number has
    // kNumberPadding bytes to read after it; the text ends at the first NUL byte, as a C string
    // would.
    scratch->text.reserve(size + kNumberPadding);
    scratch->text.assign(text, size);
    scratch->text.append(kNumberPadding, '\0');
    rapidjson::InsituStringStream stream(scratch->text.data());
    builder.depth = 0;
    builder.error = nullptr;
    if (!scratch->reader) scratch->reader.emplace();
    scratch->running = true;
    rapidjson::ParseResult result = scratch->reader->Parse<kParseFlags>(stream, builder);
    if (result.IsError()) {
      offset = result.Offset();
      if (builder.error != nullptr) {
        error = builder.error;
      } else if ((result.Code() == rapidjson::kParseErrorStringEscapeInvalid ||
                  (from_file && result.Code() == rapidjson::kParseErrorStringMissQuotationMark)) &&
                 offset < size && static_cast<unsigned char>(text[offset]) < 0x20) {
        // RapidJSON reports a raw control character in a string as a bad escape, and a NUL
        // there as the end of the text.
        error = rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding);
      } else {
        error = rapidjson::GetParseError_En(result.Code());
      }
    } else {
      offset = stream.Tell();
      while (offset < size && IsJsonSpace(text[offset])) ++offset;
      if (offset < size && text[offset] != '\0') {
        error = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
      }
    }
  } catch (...) {
    error = "out of memory";
  }

  scratch->running = false;
  if (scratch->text.capacity() > kKeptScratch) std::string().swap(scratch->text);
  if (error != nullptr) {
    lua_settop(L, base);
    lua_pushnil(L);
    const size_t bias = from_file && size > 0 ? 1 : 0;
    lua_pushfstring(L, "%s (%I)", error, static_cast<lua_Integer>(offset + bias));
  }
  const int results = lua_gettop(L) - base;
  if (own != 0) {
    Box<DecodeScratch>::Dispose(L, own);
    lua_remove(L, own);
  }
  return results;
}

}  // namespace kiln::luamod::json
