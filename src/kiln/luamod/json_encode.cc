#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "kiln/luamod/json_codec.h"
#include "kiln/luamod/lua_box.h"

namespace kiln::luamod::json {
namespace {

struct KeyRef {
  const char* data;
  size_t size;
};

// Kept in the registry and reused, so a small value costs no scratch allocation.
struct EncodeScratch {
  rapidjson::StringBuffer buffer;
  // Made on first use and reset for each call after, keeping their level stacks' memory.
  std::optional<rapidjson::Writer<rapidjson::StringBuffer>> compact;
  std::optional<rapidjson::PrettyWriter<rapidjson::StringBuffer>> pretty;
  std::vector<std::vector<KeyRef>> keys;  // one list per depth, reused across objects
  EncodeOptions options;
  const char* error = nullptr;   // a format with at most one %s
  const char* detail = nullptr;  // the %s argument
  const char* text = nullptr;    // the finished output
  bool running = false;  // while an encode uses it (left set when a Lua error cut one short)
};

enum class Shape { kArray, kObject };

// Stores the pointers without copying, so both strings must last until Encode formats them;
// literals and Lua type names do. The empty default keeps an argument ready when the format has no
// %s.
bool Fail(EncodeScratch& s, const char* error, const char* detail = "") {
  s.error = error;
  s.detail = detail;
  return false;
}

// With a metatable on top, replaces it with its __jsontype mark, or nil (see PushMark).
void MarkOfMetatable(lua_State* L) {
  for (int step = 0;; ++step) {  // the table searched is on top
    lua_pushliteral(L, "__jsontype");
    if (lua_rawget(L, -2) != LUA_TNIL || step == 100 || !lua_getmetatable(L, -2)) break;
    lua_pushliteral(L, "__index");  // table, nil, its metatable
    const int next = lua_rawget(L, -2);
    lua_replace(L, -4);
    lua_pop(L, 2);
    if (next != LUA_TTABLE) {
      lua_pushnil(L);
      break;
    }
  }
  lua_remove(L, -2);
}

}  // namespace

// A function in the chain is not called, so encoding runs no Lua code.
void PushMark(lua_State* L, int index) {
  if (lua_getmetatable(L, index)) {
    MarkOfMetatable(L);
  } else {
    lua_pushnil(L);
  }
}

namespace {

// Array or object by the __jsontype mark, else by the raw length; `length` is the element count.
Shape Classify(lua_State* L, int index, const EncodeScratch& s, lua_Integer* length) {
  *length = static_cast<lua_Integer>(lua_rawlen(L, index));
  if (lua_getmetatable(L, index)) {
    MarkOfMetatable(L);
    // Any string (or number) is a mark: "array" makes an array, anything else an object.
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      const bool array = std::strcmp(lua_tostring(L, -1), "array") == 0;
      lua_pop(L, 1);
      return array ? Shape::kArray : Shape::kObject;
    }
    lua_pop(L, 1);
  }
  // Unmarked: an array when it has a positive raw length (holes become null), else an object.
  if (*length > 0) return Shape::kArray;
  if (!s.options.empty_table_as_array) return Shape::kObject;
  lua_pushnil(L);
  if (lua_next(L, index) != 0) {
    lua_pop(L, 2);
    return Shape::kObject;
  }
  return Shape::kArray;
}

// What follows a backslash for each byte that must be escaped: the short forms, 'u' for the
// other control characters, 0 for bytes written as they are (UTF-8 passes through).
constexpr std::array<char, 256> MakeEscapes() {
  std::array<char, 256> e{};
  for (int c = 0; c < 0x20; ++c) e[c] = 'u';
  e['\b'] = 'b';
  e['\t'] = 't';
  e['\n'] = 'n';
  e['\f'] = 'f';
  e['\r'] = 'r';
  e['"'] = '"';
  e['\\'] = '\\';
  return e;
}
constexpr std::array<char, 256> kEscapes = MakeEscapes();

// Marks the bytes of `w` that need an escape (below 0x20, '"' or '\\') with their high bit.
// Borrows only reach higher bytes, so the lowest mark is always a byte that needs one (the
// first in memory order on a little-endian machine); marks above it may be false alarms.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;
inline uint64_t SpecialBytes(uint64_t w) {
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash)) &
         kHighs;
}

// Whether any of 16 bytes needs an escape, with the compiler's vector types (SSE2 on x86, NEON
// on ARM).
using Bytes16 = uint8_t __attribute__((vector_size(16)));
inline bool AnySpecial16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  const auto marks = (v < 0x20) | (v == '"') | (v == '\\');
  uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The index of the first byte at or after `i` that needs an escape, or `size`.
inline size_t NextSpecial(const char* text, size_t i, size_t size) {
  while (i + 16 <= size && !AnySpecial16(text + i)) i += 16;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, text + i, sizeof w);
      if (const uint64_t marks = SpecialBytes(w); marks != 0) {
        const size_t at = i + static_cast<size_t>(std::countr_zero(marks) / 8);
        if (kEscapes[static_cast<unsigned char>(text[at])] != 0) return at;
        break;  // not reached (see SpecialBytes); the byte loop below stays exact regardless
      }
    }
  }
  while (i < size && kEscapes[static_cast<unsigned char>(text[i])] == 0) ++i;
  return i;
}

// A string value or key, written as the writer would write it: the writer places the separator,
// then the text goes straight into its buffer. A short one is copied as it is checked; a longer
// one (or one with escapes) is sized first and copied in runs between escapes, both passes
// skipping sixteen plain bytes at a time.
template <class W>
bool WriteString(W& w, EncodeScratch& s, const char* text, size_t size) {
  if (size > std::numeric_limits<rapidjson::SizeType>::max()) return Fail(s, "string too long");
  w.RawValue("", 0, rapidjson::kStringType);
  if (size < 16) {  // a short key or value: byte by byte is quicker than setting up the scan
    char* out = s.buffer.Push(size + 2);
    *out++ = '"';
    size_t i = 0;
    while (i < size && kEscapes[static_cast<unsigned char>(text[i])] == 0) {
      out[i] = text[i];
      ++i;
    }
    if (i == size) {
      out[size] = '"';
      return true;
    }
    s.buffer.Pop(size + 2);
  }
  size_t escaped = 0;  // bytes the escapes add
  for (size_t i = NextSpecial(text, 0, size); i < size; i = NextSpecial(text, i + 1, size)) {
    escaped += kEscapes[static_cast<unsigned char>(text[i])] == 'u' ? 5 : 1;
  }
  char* out = s.buffer.Push(size + escaped + 2);
  *out++ = '"';
  if (escaped == 0) {
    std::memcpy(out, text, size);
    out[size] = '"';
    return true;
  }
  size_t i = 0;
  while (i < size) {
    const size_t j = NextSpecial(text, i, size);
    std::memcpy(out, text + i, j - i);
    out += j - i;
    if (j == size) break;
    const auto c = static_cast<unsigned char>(text[j]);
    *out++ = '\\';
    *out++ = kEscapes[c];
    if (kEscapes[c] == 'u') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    }
    i = j + 1;
  }
  *out = '"';
  return true;
}

// `index` is absolute and `top` the stack's top (the value is on top below the root), so the
// walk needs no call to find where it pushed.
template <class W>
bool EncodeValue(lua_State* L, int index, int top, W& w, EncodeScratch& s, int depth);

// The value is on top, at `top`.
template <class W>
bool EncodeMember(lua_State* L, const char* key, size_t key_size, int top, W& w, EncodeScratch& s,
                  int depth) {
  if (!WriteString(w, s, key, key_size)) return false;
  return EncodeValue(L, top, top, w, s, depth + 1);
}

template <class W>
bool EncodeTable(lua_State* L, int index, int top, W& w, EncodeScratch& s, int depth) {
  // A reference cycle ends here too, as deep as the limit allows.
  if (depth >= s.options.max_depth) return Fail(s, "nested too depth");
  if (!lua_checkstack(L, 6)) return Fail(s, "out of Lua stack space");

  lua_Integer length = 0;
  if (Classify(L, index, s, &length) == Shape::kArray) {
    w.StartArray();
    for (lua_Integer i = 1; i <= length; ++i) {
      lua_rawgeti(L, index, i);
      const bool ok = EncodeValue(L, top + 1, top + 1, w, s, depth + 1);
      lua_pop(L, 1);
      if (!ok) return false;
    }
    w.EndArray();
    return true;
  }

  w.StartObject();
  if (!s.options.sort_keys) {
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      if (lua_type(L, -2) != LUA_TSTRING) {  // only string keys are members
        lua_pop(L, 1);
        continue;
      }
      size_t key_size = 0;
      const char* key = lua_tolstring(L, -2, &key_size);
      const bool ok = EncodeMember(L, key, key_size, top + 2, w, s, depth);
      lua_pop(L, 1);
      if (!ok) {
        lua_pop(L, 1);
        return false;
      }
    }
  } else {
    // The key strings stay alive: they are keys of the table, which is not modified meanwhile.
    if (s.keys.size() <= static_cast<size_t>(depth)) s.keys.resize(depth + 1);
    std::vector<KeyRef>& keys = s.keys[depth];
    keys.clear();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      lua_pop(L, 1);
      if (lua_type(L, -1) != LUA_TSTRING) continue;
      KeyRef ref{};
      ref.data = lua_tolstring(L, -1, &ref.size);
      keys.push_back(ref);
    }
    std::sort(keys.begin(), keys.end(), [](const KeyRef& a, const KeyRef& b) {
      const int c = std::memcmp(a.data, b.data, std::min(a.size, b.size));
      return c != 0 ? c < 0 : a.size < b.size;
    });
    // Deeper levels may grow s.keys, so index it again instead of holding `keys`.
    for (size_t i = 0; i < s.keys[depth].size(); ++i) {
      const KeyRef key = s.keys[depth][i];
      lua_pushlstring(L, key.data, key.size);
      lua_rawget(L, index);
      const bool ok = EncodeMember(L, key.data, key.size, top + 1, w, s, depth);
      lua_pop(L, 1);
      if (!ok) return false;
    }
  }
  w.EndObject();
  return true;
}

template <class W>
bool EncodeValue(lua_State* L, int index, int top, W& w, EncodeScratch& s, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      w.Null();
      return true;
    case LUA_TBOOLEAN:
      w.Bool(lua_toboolean(L, index) != 0);
      return true;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) {
        w.Int64(lua_tointeger(L, index));
      } else {
        const double d = lua_tonumber(L, index);
        if (!std::isfinite(d)) return Fail(s, "error while encode double value.");
        if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          w.Int64(static_cast<int64_t>(d));
        } else {
          w.Double(d);
        }
      }
      return true;
    case LUA_TSTRING: {
      size_t size = 0;
      const char* text = lua_tolstring(L, index, &size);
      return WriteString(w, s, text, size);
    }
    case LUA_TTABLE:
      return EncodeTable(L, index, top, w, s, depth);
    case LUA_TLIGHTUSERDATA:
      if (IsNull(L, index)) {
        w.Null();
        return true;
      }
      break;
    default:
      break;
  }
  return Fail(s, "unsupported value type : %s", luaL_typename(L, index));
}

template <class W>
bool EncodeRoot(lua_State* L, int index, W& w, EncodeScratch& s) {
  try {
    if (!EncodeValue(L, index, lua_gettop(L), w, s, 0)) return false;
    s.text = s.buffer.GetString();
    return true;
  } catch (...) {
    return Fail(s, "out of memory");
  }
}

}  // namespace

void PushEncoder(lua_State* L) {
  if (Box<EncodeScratch>::Push(L, "kiln.rapidjson.encoder") == nullptr) {
    luaL_error(L, "out of memory");
  }
}

int Encode(lua_State* L, int index, const EncodeOptions& options) {
  index = lua_absindex(L, index);
  const int base = lua_gettop(L);
  // The module's functions hold the scratch as an upvalue; other callers find it in the registry.
  auto* s = Box<EncodeScratch>::Known(L, lua_upvalueindex(4));
  if (s == nullptr) {
    s = Box<EncodeScratch>::Cached(L, "kiln.rapidjson.encoder.cache", "kiln.rapidjson.encoder");
  }
  // An encode is already using the shared scratch when a finalizer, run by a string this one
  // pushes, encodes (or when a Lua error cut the last one short): this one gets its own.
  int own = 0;
  if (s->running) {
    s = Box<EncodeScratch>::Push(L, "kiln.rapidjson.encoder");
    if (s == nullptr) return luaL_error(L, "out of memory");
    own = lua_gettop(L);
  }
  s->running = true;
  bool ok = false;
  s->buffer.Clear();
  s->error = nullptr;
  s->detail = nullptr;
  s->text = nullptr;
  s->options = options;
  s->options.max_depth = std::min(options.max_depth, kMaxDepth);
  try {
    if (!options.pretty) {
      if (s->compact) {
        s->compact->Reset(s->buffer);
      } else {
        s->compact.emplace(s->buffer);
      }
    } else if (s->pretty) {
      s->pretty->Reset(s->buffer);
    } else {
      s->pretty.emplace(s->buffer);
    }
  } catch (...) {
    Fail(*s, "out of memory");
  }
  if (s->error == nullptr) {
    ok = options.pretty ? EncodeRoot(L, index, *s->pretty, *s)
                        : EncodeRoot(L, index, *s->compact, *s);
  }
  if (ok) {
    lua_pushlstring(L, s->text, s->buffer.GetSize());
  } else {
    lua_pushnil(L);
    lua_pushfstring(L, s->error, s->detail);
  }
  s->running = false;
  if (s->buffer.GetSize() > kKeptScratch) {  // do not keep a large document's buffer
    s->buffer.Clear();
    s->buffer.ShrinkToFit();
  }
  if (own != 0) {
    Box<EncodeScratch>::Dispose(L, own);
    lua_remove(L, own);
  }
  return lua_gettop(L) - base;
}

}  // namespace kiln::luamod::json
