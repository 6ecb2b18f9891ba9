#include "kiln/luamod/pb_buffer.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/pb_codec.h"

namespace kiln::luamod::pb {
namespace {

using WFL = google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedOutputStream;

// Both names do double duty: they are the keys the userdata type checks use and the type names
// shown in argument errors.
constexpr const char* kBufferType = "pb.Buffer";
constexpr const char* kSliceType = "pb.Slice";
constexpr int kMaxNesting = 64;

// The saved bounds of a level that was entered from. The three numbers are offsets from
// Slice::data, not from the start of the level, so leaving restores them without any arithmetic.
struct Level {
  size_t start;
  size_t pos;
  size_t end;
};

// A cursor over bytes of a Lua string, kept alive as the slice's user value. A string cannot
// change or move; a buffer can, so a slice over a buffer reads a copy of its bytes.
struct Slice {
  // Entering and leaving never move this pointer, only the offsets below change. A slice made
  // without bytes keeps it null with all offsets 0, so its unread part has length 0.
  const char* data = nullptr;
  size_t start = 0;  // bounds of the current level
  size_t pos = 0;
  size_t end = 0;
  // The innermost saved level is at the back. The current level is not in here, so the nesting
  // level seen by scripts is the size plus one.
  std::vector<Level> outer;  // the levels entered from
};

// A state without a pb registry falls back to plain integers, so the submodules also work when
// they are opened on their own.
Int64Mode CurrentInt64Mode(lua_State* L) {
  State* state = State::Get(L);
  return state != nullptr ? state->options().int64 : Int64Mode::kNumber;
}

// Bytes of a string, buffer or slice (the unread part) argument.
const char* ToBytesImpl(lua_State* L, int index, size_t* size);
const char* CheckBytes(lua_State* L, int index, size_t* size) {
  const char* bytes = ToBytesImpl(L, index, size);
  if (bytes == nullptr) luaL_typeerror(L, index, "string/buffer/slice");
  return bytes;
}

// Turns i, j (Lua string positions, negative from the end) into a 0-based range inside the
// `size` bytes: a start past the end gives the empty range at the end, as string.sub does.
void Range(lua_State* L, int arg, size_t size, size_t* from, size_t* to) {
  const auto n = static_cast<lua_Integer>(size);
  lua_Integer i = luaL_optinteger(L, arg, 1);
  lua_Integer j = luaL_optinteger(L, arg + 1, -1);
  if (i < 0) i = n + i + 1;
  if (i < 1) i = 1;
  if (i > n + 1) i = n + 1;
  if (j < 0) j = n + j + 1;
  if (j > n) j = n;
  *from = static_cast<size_t>(i - 1);
  *to = j < i ? *from : static_cast<size_t>(j);
}

// Writes two upper-case digits per byte with a space before each byte but the first, so the bytes
// 10 and 255 become "0A FF". An empty range gives an empty string.
void PushHex(lua_State* L, const char* bytes, size_t from, size_t to) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t k = from; k < to; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[k]);
    if (k > from) luaL_addchar(&b, ' ');
    luaL_addchar(&b, kDigits[byte >> 4]);
    luaL_addchar(&b, kDigits[byte & 15]);
  }
  luaL_pushresult(&b);
}

}  // namespace

const char* ToBytes(lua_State* L, int index, size_t* size) {
  return ToBytesImpl(L, index, size);
}

namespace {
const char* ToBytesImpl(lua_State* L, int index, size_t* size) {
  if (lua_type(L, index) == LUA_TSTRING) return lua_tolstring(L, index, size);
  if (auto* b = Box<Bytes>::Get(L, index, kBufferType)) {
    *size = b->size();
    return b->data() != nullptr ? b->data() : "";
  }
  if (auto* s = Box<Slice>::Get(L, index, kSliceType)) {
    *size = s->end - s->pos;
    return s->data != nullptr ? s->data + s->pos : "";
  }
  return nullptr;
}
}  // namespace

bool AppendToBuffer(lua_State* L, int index, const char* bytes, size_t size) {
  auto* b = Box<Bytes>::Get(L, index, kBufferType);
  if (b == nullptr) return false;
  try {
    b->Append(bytes, size);
  } catch (...) {
    return false;
  }
  return true;
}

namespace {

// ---- packing

// A failed pack: the text, and the argument it is about as the script counts it (0: no
// argument, a plain error).
struct PackError {
  char text[160] = "";
  int arg = 0;
  int shift = 0;  // stack slots before the caller's first argument
};

bool PackFail(PackError* e, int index, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool PackFail(PackError* e, int index, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(e->text, sizeof e->text, format, args);
  va_end(args);
  e->arg = index == 0 ? 0 : index - e->shift;
  return false;
}

// The type name an argument error names, as luaL_typeerror finds it.
const char* TypeNameOf(lua_State* L, int index) {
  if (luaL_getmetafield(L, index, "__name") != LUA_TNIL) {
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);  // the metatable keeps the string alive
    if (name != nullptr) return name;
  }
  if (lua_type(L, index) == LUA_TLIGHTUSERDATA) return "light userdata";
  return luaL_typename(L, index);
}

// The field type a typed integer format writes, for its errors.
const char* FormatTypeName(char op) {
  switch (op) {
    case 'i':
      return "int32";
    case 'j':
      return "sint32";
    case 'u':
      return "uint32";
    case 'x':
      return "fixed32";
    case 'y':
      return "sfixed32";
    case 'I':
      return "int64";
    case 'J':
      return "sint64";
    case 'U':
      return "uint64";
    case 'X':
      return "fixed64";
    case 'Y':
      return "sfixed64";
    case 'f':
      return "float";
    case 'F':
      return "double";
    default:
      return nullptr;
  }
}

// Appends the values from `arg` on as `format` says. Format errors are about argument 1, as the
// public module reports them. No Lua errors except out of memory, and no C++ objects in this
// frame; throws std::bad_alloc from the buffer.
bool PackInto(lua_State* L, Bytes* b, const char* format, int arg, PackError* e) {
  size_t open[kMaxNesting];
  int depth = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    const char op = *p;
    if (op == '#') {
      // A length prefix for everything written since byte position `arg` (1-based).
      int is_integer = 0;
      const lua_Integer at = lua_tointegerx(L, arg++, &is_integer);
      if (is_integer == 0 || at < 1 || static_cast<size_t>(at) > b->size() + 1) {
        return PackFail(e, 0, "encode bytes failed");
      }
      const auto start = static_cast<size_t>(at - 1);
      const size_t length = b->size() - start;
      const size_t width = CodedOutputStream::VarintSize64(length);
      b->Insert(start, width);
      CodedOutputStream::WriteVarint64ToArray(length, b->bytes() + start);
      continue;
    }
    if (op == '(') {
      if (depth == kMaxNesting) return PackFail(e, 1 + e->shift, "nesting too deep in format");
      *b->Reserve(1) = 0;
      b->Commit(1);
      open[depth++] = b->size();
      continue;
    }
    if (op == ')') {
      if (depth == 0) return PackFail(e, 1 + e->shift, "unexpected ')' in format");
      const size_t start = open[--depth];
      const size_t length = b->size() - start;
      const size_t width = CodedOutputStream::VarintSize64(length);
      if (width > 1) b->Insert(start, width - 1);
      CodedOutputStream::WriteVarint64ToArray(length, b->bytes() + start - 1);
      continue;
    }
    const bool bytes_op = op == 's' || op == 'c';
    if (std::strchr("vdqbfFijuxyIJUXYsc", op) == nullptr) {
      return PackFail(e, 1 + e->shift, "invalid formater: '%c'", op);
    }
    if (lua_isnone(L, arg)) {
      return PackFail(e, arg, "%s expected, got no value",
                      bytes_op ? "string/buffer/slice" : "number/string");
    }
    if (bytes_op) {
      size_t n = 0;
      const char* s = lua_type(L, arg) == LUA_TSTRING ? lua_tolstring(L, arg, &n) : nullptr;
      bool own = false;  // the buffer's own bytes, which move when it grows
      if (s == nullptr) {
        if (auto* other = Box<Bytes>::Get(L, arg, kBufferType)) {
          s = other->data();
          n = other->size();
          own = other == b;
        } else if (auto* slice = Box<Slice>::Get(L, arg, kSliceType)) {
          s = slice->data + slice->pos;
          n = slice->end - slice->pos;
        } else {
          return PackFail(e, arg, "string/buffer/slice expected, got %s", TypeNameOf(L, arg));
        }
      }
      if (op == 's') {
        uint8_t* q = b->Reserve(10);
        b->Commit(static_cast<size_t>(CodedOutputStream::WriteVarint64ToArray(n, q) - q));
      }
      if (own) {
        b->Reserve(n);  // grow first, then copy the first n bytes from where they are now
        s = b->data();
      }
      b->Append(s, n);
      ++arg;
      continue;
    }
    if (op == 'b') {
      *b->Reserve(1) = lua_toboolean(L, arg) ? 1 : 0;
      b->Commit(1);
      ++arg;
      continue;
    }
    if (op == 'f' || op == 'F') {
      int is_number = 0;
      const double d = lua_tonumberx(L, arg, &is_number);  // numeric text too
      if (is_number == 0) {
        return PackFail(e, arg, "number expected for type '%s', got %s", FormatTypeName(op),
                        TypeNameOf(L, arg));
      }
      ++arg;
      if (op == 'f') {
        CodedOutputStream::WriteLittleEndian32ToArray(WFL::EncodeFloat(static_cast<float>(d)),
                                                      b->Reserve(4));
        b->Commit(4);
      } else {
        CodedOutputStream::WriteLittleEndian64ToArray(WFL::EncodeDouble(d), b->Reserve(8));
        b->Commit(8);
      }
      continue;
    }
    uint64_t bits = 0;
    if (!ToBits(L, arg, &bits)) {
      const int type = lua_type(L, arg);
      const bool numeric = type == LUA_TNUMBER || type == LUA_TSTRING;
      if (const char* name = FormatTypeName(op)) {  // a field type: as encode converts it
        return PackFail(e, arg, "number/'#number' expected for type '%s', got %s", name,
                        numeric ? "string" : TypeNameOf(L, arg));
      }
      if (numeric) return PackFail(e, 0, "integer format error: '%s'", lua_tostring(L, arg));
      return PackFail(e, arg, "number/string expected, got %s", TypeNameOf(L, arg));
    }
    ++arg;
    switch (op) {
      case 'i':
        bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
        break;
      case 'j':
        bits = WFL::ZigZagEncode32(static_cast<int32_t>(bits));
        break;
      case 'J':
        bits = WFL::ZigZagEncode64(static_cast<int64_t>(bits));
        break;
      case 'd':
      case 'x':
      case 'y':
        CodedOutputStream::WriteLittleEndian32ToArray(static_cast<uint32_t>(bits), b->Reserve(4));
        b->Commit(4);
        continue;
      case 'q':
      case 'X':
      case 'Y':
        CodedOutputStream::WriteLittleEndian64ToArray(bits, b->Reserve(8));
        b->Commit(8);
        continue;
      default:  // v, u, I, U
        break;
    }
    if (op == 'u') bits &= 0xFFFFFFFFu;
    uint8_t* q = b->Reserve(10);
    b->Commit(static_cast<size_t>(CodedOutputStream::WriteVarint64ToArray(bits, q) - q));
  }
  if (depth != 0) return PackFail(e, 1 + e->shift, "unmatch '(' in format");
  return true;
}

// Packs into the buffer `b` (a box somewhere on the stack); raises on failure, an argument
// error when the failure is about an argument.
void PackOrRaise(lua_State* L, Bytes* b, const char* format, int arg, int shift = 0) {
  PackError e;
  e.shift = shift;
  bool ok = false;
  try {
    ok = PackInto(L, b, format, arg, &e);
  } catch (...) {
    std::snprintf(e.text, sizeof e.text, "out of memory");
    e.arg = 0;
  }
  if (ok) return;
  if (e.arg != 0) luaL_argerror(L, e.arg, e.text);
  luaL_error(L, "%s", e.text);
}

// ---- unpacking

struct Cursor {
  const char* data;
  size_t pos;
  size_t end;
};

// Each byte adds 7 bits, lowest group first, and a byte below 0x80 ends the number: 0x96 0x01
// gives 22 + (1 << 7) = 150. After ten bytes without an end, or when the data runs out, it returns
// false with the cursor already moved, so the caller has to drop the cursor or give up.
bool ReadVarint(Cursor* c, uint64_t* value) {
  uint64_t v = 0;
  for (int shift = 0; shift < 70 && c->pos < c->end; shift += 7) {
    const auto byte = static_cast<uint8_t>(c->data[c->pos++]);
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) {
      *value = v;
      return true;
    }
  }
  return false;
}

bool ReadFixed(Cursor* c, size_t width, uint64_t* value) {
  // Comparing with the bytes that are left avoids adding width to the position. On failure the
  // cursor has not moved.
  if (c->end - c->pos < width) return false;
  uint64_t v = 0;
  for (size_t k = 0; k < width; ++k) {
    // Builds the value from little-endian bytes by shifting, so the result does not depend on the
    // byte order or alignment rules of the machine.
    v |= static_cast<uint64_t>(static_cast<uint8_t>(c->data[c->pos + k])) << (8 * k);
  }
  c->pos += width;
  *value = v;
  return true;
}

// Pushes the values `format` reads from the cursor; positions in errors count from `origin`.
int UnpackFrom(lua_State* L, Cursor* c, const char* format, int arg, size_t origin) {
  const Int64Mode mode = CurrentInt64Mode(L);
  int pushed = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    const char op = *p;
    luaL_checkstack(L, 2, "too many results");
    const auto at = static_cast<int>(c->pos - origin + 1);
    uint64_t v = 0;
    switch (op) {
      case '@':  // the position, 1-based in the current level
        lua_pushinteger(L, static_cast<lua_Integer>(c->pos - origin + 1));
        ++pushed;
        continue;
      case '*':    // seeks to the position given
      case '+': {  // moves by the count given
        // The 0-based target, clamped to the level, compared before adding: n is any integer.
        const lua_Integer n = luaL_checkinteger(L, arg++);
        const lua_Integer here = op == '*' ? 0 : static_cast<lua_Integer>(c->pos - origin);
        const lua_Integer move = op == '*' ? (n < 1 ? -1 : n - 1) : n;
        const auto limit = static_cast<lua_Integer>(c->end - origin);
        c->pos = origin + static_cast<size_t>(move < -here          ? 0
                                              : move > limit - here ? limit
                                                                    : here + move);
        continue;
      }
      case 'c': {
        const lua_Integer n = luaL_checkinteger(L, arg++);
        if (n < 0) return luaL_error(L, "invalid sub string at offset %d", at);
        if (static_cast<size_t>(n) > c->end - c->pos) {
          lua_pushnil(L);
          return pushed + 1;
        }
        lua_pushlstring(L, c->data + c->pos, static_cast<size_t>(n));
        c->pos += static_cast<size_t>(n);
        ++pushed;
        continue;
      }
      case 's': {
        if (!ReadVarint(c, &v) || v > c->end - c->pos) {
          c->pos = origin + static_cast<size_t>(at - 1);
          lua_pushnil(L);
          return pushed + 1;
        }
        lua_pushlstring(L, c->data + c->pos, static_cast<size_t>(v));
        c->pos += static_cast<size_t>(v);
        ++pushed;
        continue;
      }
      case 'd':
      case 'x':
      case 'y':
      case 'f':
        if (!ReadFixed(c, 4, &v)) {
          lua_pushnil(L);
          return pushed + 1;
        }
        break;
      case 'q':
      case 'X':
      case 'Y':
      case 'F':
        if (!ReadFixed(c, 8, &v)) {
          lua_pushnil(L);
          return pushed + 1;
        }
        break;
      case 'v':
      case 'b':
      case 'i':
      case 'j':
      case 'u':
      case 'I':
      case 'J':
      case 'U':
        if (!ReadVarint(c, &v)) {  // past the end: nil, and the cursor stays
          c->pos = origin + static_cast<size_t>(at - 1);
          lua_pushnil(L);
          return pushed + 1;
        }
        break;
      default:
        return luaL_error(L, "invalid formater: '%c'", op);
    }
    switch (op) {
      case 'b':
        lua_pushboolean(L, v != 0);
        break;
      case 'f':
        lua_pushnumber(L, WFL::DecodeFloat(static_cast<uint32_t>(v)));
        break;
      case 'F':
        lua_pushnumber(L, WFL::DecodeDouble(v));
        break;
      case 'i':
        lua_pushinteger(L, static_cast<int32_t>(v));
        break;
      case 'j':
        lua_pushinteger(L, WFL::ZigZagDecode32(static_cast<uint32_t>(v)));
        break;
      case 'u':
      case 'd':
      case 'x':
        lua_pushinteger(L, static_cast<uint32_t>(v));
        break;
      case 'y':
        lua_pushinteger(L, static_cast<int32_t>(v));
        break;
      case 'J':
        PushInt64(L, static_cast<uint64_t>(WFL::ZigZagDecode64(v)), true, mode);
        break;
      case 'U':
      case 'X':
        PushInt64(L, v, false, mode);
        break;
      default:  // v, q, I, Y
        PushInt64(L, v, true, mode);
        break;
    }
    ++pushed;
  }
  return pushed;
}

// ---- pb.pack / pb.unpack / pb.result / pb.tohex

int LPack(lua_State* L) {
  const char* format = luaL_checkstring(L, 1);
  // The bytes are collected in a userdata on the Lua stack, not in a local object, because an
  // error raised while packing jumps past C++ destructors.
  Bytes* b = Box<Bytes>::Push(L, "pb.packscratch");
  const int box = lua_gettop(L);
  if (b == nullptr) return luaL_error(L, "out of memory");
  lua_insert(L, 1);  // arguments keep their numbers relative to the format
  // After the insert the scratch box is slot 1, the format slot 2 and the first value slot 3; the
  // shift of 1 takes the box out of the argument numbers in errors.
  PackOrRaise(L, b, format, 3, 1);
  lua_pushlstring(L, b->data(), b->size());
  (void)box;
  // lua_pushlstring has copied the bytes, so the scratch memory is not needed any longer.
  Box<Bytes>::Dispose(L, 1);
  return 1;
}

int LUnpack(lua_State* L) {
  size_t size = 0;
  const char* data = CheckBytes(L, 1, &size);
  const char* format = luaL_checkstring(L, 2);
  Cursor c{data, 0, size};
  return UnpackFrom(L, &c, format, 3, 0);
}

// Serves pb.result as well as the method of buffers and slices. For a slice the positions i and j
// count from its read position, because CheckBytes hands out only the unread part.
int LResult(lua_State* L) {
  size_t size = 0;
  const char* data = CheckBytes(L, 1, &size);
  size_t from = 0;
  size_t to = 0;
  Range(L, 2, size, &from, &to);
  lua_pushlstring(L, data + from, to - from);
  return 1;
}

// ---- pb.buffer

Bytes* CheckBuffer(lua_State* L, int index) {
  Bytes* b = Box<Bytes>::Get(L, index, kBufferType);
  // luaL_typeerror does not return, so callers get a non-null buffer.
  if (b == nullptr) luaL_typeerror(L, index, kBufferType);
  return b;
}

// Appends the bytes of arguments from..to (strings, buffers, slices).
void AppendArguments(lua_State* L, Bytes* b, int from, int to) {
  for (int i = from; i <= to; ++i) {
    size_t n = 0;
    const char* s = CheckBytes(L, i, &n);
    bool ok = true;
    try {
      b->Append(s, n);
    } catch (...) {
      ok = false;
    }
    if (!ok) luaL_error(L, "out of memory");
  }
}

void AppendArguments(lua_State* L, Bytes* b, int from) {
  AppendArguments(L, b, from, lua_gettop(L));
}

// The arguments are checked where the script put them, so errors name them as it counts.
int LBufferNew(lua_State* L) {
  const int first = lua_istable(L, 1) ? 2 : 1;  // buffer.new or buffer(...) through __call
  const int top = lua_gettop(L);
  for (int i = first; i <= top; ++i) {
    size_t n = 0;
    CheckBytes(L, i, &n);
  }
  Bytes* b = Box<Bytes>::Push(L, kBufferType);
  if (b == nullptr) return luaL_error(L, "out of memory");
  AppendArguments(L, b, first, top);
  return 1;
}

int LBufferReset(lua_State* L) {
  Bytes* b = CheckBuffer(L, 1);
  b->Clear();
  AppendArguments(L, b, 2);
  lua_settop(L, 1);
  return 1;
}

// b:pack(fmt, ...) appends and returns b; buffer.pack(fmt, ...) returns the bytes.
int LBufferPack(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) return LPack(L);
  Bytes* b = CheckBuffer(L, 1);
  PackOrRaise(L, b, luaL_checkstring(L, 2), 3);
  lua_settop(L, 1);
  return 1;
}

int LBufferLen(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1)->size()));
  return 1;
}

// Empties the buffer and gives its memory back; it stays usable.
int LBufferDelete(lua_State* L) {
  Bytes* b = CheckBuffer(L, 1);
  b->Release();
  return 0;
}

int LToHex(lua_State* L) {
  size_t size = 0;
  const char* data = CheckBytes(L, 1, &size);
  size_t from = 0;
  size_t to = 0;
  Range(L, 2, size, &from, &to);
  PushHex(L, data, from, to);
  return 1;
}

// fromhex(text): the bytes of pairs of hex digits (white space between them ignored) up to the
// first other character. b:fromhex(text) appends them to the buffer and returns it.
int LFromHexBytes(lua_State* L) {
  const int text_arg = lua_type(L, 1) == LUA_TSTRING ? 1 : 2;
  size_t size = 0;
  const char* text = luaL_checklstring(L, text_arg, &size);
  luaL_Buffer out;
  luaL_buffinit(L, &out);
  int high = -1;
  for (size_t k = 0; k < size; ++k) {
    const char c = text[k];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) break;
    if (high < 0) {
      high = digit;
    } else {
      luaL_addchar(&out, static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  luaL_pushresult(&out);
  if (text_arg == 2 && Box<Bytes>::Get(L, 1, kBufferType) != nullptr) {
    AppendArguments(L, CheckBuffer(L, 1), lua_gettop(L));
    lua_settop(L, 1);
  }
  return 1;
}

// The userdata's "__name" replaces the plain type name when the metatable has one; otherwise the
// first string is still on top and is returned.
int LToString(lua_State* L) {
  lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
  if (luaL_getmetafield(L, 1, "__name") == LUA_TSTRING) {
    lua_pushfstring(L, "%s: %p", lua_tostring(L, -1), lua_topointer(L, 1));
  }
  return 1;
}

// Has the signature of a Lua function only so that OpenClass can take it as a parameter; it is
// called directly.
int PushBufferMeta(lua_State* L) {
  Box<Bytes>::PushMetatable(L, kBufferType);
  return 1;
}

// ---- pb.slice

Slice* CheckSlice(lua_State* L, int index) {
  Slice* s = Box<Slice>::Get(L, index, kSliceType);
  if (s == nullptr) luaL_typeerror(L, index, kSliceType);
  return s;
}

// Points the slice at `index` to the bytes at `data`: a string, a copy of a buffer's bytes, or
// the unread bytes of another slice, whose string it then keeps too (so that a reset or delete
// of the other slice cannot free them).
void InitSlice(lua_State* L, int index, Slice* s, int data) {
  size_t size = 0;
  const char* bytes = nullptr;
  if (auto* b = Box<Bytes>::Get(L, data, kBufferType)) {
    lua_pushlstring(L, b->data(), b->size());
    bytes = lua_tolstring(L, -1, &size);
  } else if (auto* other = Box<Slice>::Get(L, data, kSliceType)) {
    lua_getiuservalue(L, data, 1);
    bytes = other->data + other->pos;
    size = other->end - other->pos;
  } else {
    bytes = CheckBytes(L, data, &size);
    lua_pushvalue(L, data);
  }
  size_t from = 0;
  size_t to = 0;
  Range(L, data + 1, size, &from, &to);
  lua_setiuservalue(L, index, 1);
  s->data = bytes;
  s->start = from;
  s->pos = from;
  s->end = to;
  s->outer.clear();
}

int LSliceNew(lua_State* L) {
  const int first = lua_istable(L, 1) ? 2 : 1;
  // Pads the optional arguments with nil. Otherwise the userdata pushed next could land in the
  // slot of i or j and be read as a position.
  lua_settop(L, first + 2);
  Slice* s = Box<Slice>::PushWithValues(L, kSliceType, 1);
  if (s == nullptr) return luaL_error(L, "out of memory");
  const int index = lua_gettop(L);
  if (!lua_isnoneornil(L, first)) InitSlice(L, index, s, first);
  return 1;
}

int LSliceReset(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  lua_settop(L, 4);  // InitSlice reads the range after the data, and pushes above it
  if (lua_isnoneornil(L, 2)) {
    *s = Slice{};
    lua_pushnil(L);
    lua_setiuservalue(L, 1, 1);
  } else {
    InitSlice(L, 1, s, 2);
  }
  lua_settop(L, 1);
  return 1;
}

// s:unpack(fmt, ...) reads on; slice.unpack(data, fmt, ...) reads a string, buffer or slice
// from its start (a slice's unread bytes, the slice itself unmoved).
int LSliceUnpack(lua_State* L) {
  if (Box<Slice>::Get(L, 1, kSliceType) == nullptr) return LUnpack(L);
  Slice* s = CheckSlice(L, 1);
  const char* format = luaL_checkstring(L, 2);
  Cursor c{s->data, s->pos, s->end};
  const int n = UnpackFrom(L, &c, format, 3, s->start);
  s->pos = c.pos;
  return n;
}

// level() -> the nesting level (1 outside any enter); level(n) -> position, start, end of it.
int LSliceLevel(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  const auto levels = static_cast<lua_Integer>(s->outer.size()) + 1;
  if (lua_isnoneornil(L, 2)) {
    lua_pushinteger(L, levels);
    return 1;
  }
  lua_Integer n = luaL_checkinteger(L, 2);
  if (n <= 0) n = levels + n;  // 0 is the current level
  if (n < 1 || n > levels) return 0;
  const Level level = n == levels ? Level{s->start, s->pos, s->end} : s->outer[n - 1];
  lua_pushinteger(L, static_cast<lua_Integer>(level.pos + 1));
  lua_pushinteger(L, static_cast<lua_Integer>(level.start + 1));
  lua_pushinteger(L, static_cast<lua_Integer>(level.end));
  return 3;
}

// enter() reads a length prefix and enters those bytes; enter(i, j) enters a range of the
// current level.
int LSliceEnter(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  size_t from = 0;
  size_t to = 0;
  if (lua_isnoneornil(L, 2)) {
    Cursor c{s->data, s->pos, s->end};
    uint64_t length = 0;
    if (!ReadVarint(&c, &length) || length > c.end - c.pos) {
      return luaL_argerror(L, 1,
                           lua_pushfstring(L, "bytes wireformat expected at offset %d",
                                           static_cast<int>(s->pos - s->start + 1)));
    }
    from = c.pos;
    to = c.pos + static_cast<size_t>(length);
    s->pos = to;  // leaving goes on after the entered bytes
  } else {
    Range(L, 2, s->end - s->start, &from, &to);
    from += s->start;
    to += s->start;
  }
  bool ok = true;
  try {
    s->outer.push_back({s->start, s->pos, s->end});
  } catch (...) {
    ok = false;
  }
  if (!ok) return luaL_error(L, "out of memory");
  s->start = from;
  s->pos = from;
  s->end = to;
  lua_settop(L, 1);
  return 1;
}

int LSliceLeave(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  const lua_Integer count = luaL_optinteger(L, 2, 1);
  const auto levels = static_cast<lua_Integer>(s->outer.size()) + 1;
  if (count > levels) {
    return luaL_argerror(L, 1, lua_pushfstring(L, "level (%I) exceed max level %I", count, levels));
  }
  // Counting down only while positive: a decrement past the smallest integer would overflow.
  for (lua_Integer n = count; n > 0 && !s->outer.empty(); --n) {
    const Level level = s->outer.back();
    s->outer.pop_back();
    s->start = level.start;
    s->pos = level.pos;
    s->end = level.end;
  }
  lua_settop(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(s->outer.size()) + 1);
  return 2;
}

int LSliceLen(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(s->end - s->pos));
  return 1;
}

// Empties the slice; it stays usable (reset gives it bytes again).
int LSliceDelete(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  *s = Slice{};
  lua_pushnil(L);
  lua_setiuservalue(L, 1, 1);
  return 0;
}

int PushSliceMeta(lua_State* L) {
  Box<Slice>::PushMetatable(L, kSliceType);
  return 1;
}

// ---- pb.conv

uint64_t CheckBits(lua_State* L, int arg) {
  uint64_t bits = 0;
  if (ToBits(L, arg, &bits)) return bits;
  const int type = lua_type(L, arg);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    luaL_error(L, "integer format error: '%s'", lua_tostring(L, arg));
  }
  luaL_typeerror(L, arg, "number/string");
  return 0;
}

// The low 32 bits, sign-extended as an int32 varint carries them.
int LEncodeInt32(lua_State* L) {
  PushInt64(L, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(CheckBits(L, 1)))),
            true, CurrentInt64Mode(L));
  return 1;
}
int LEncodeUInt32(lua_State* L) {
  lua_pushinteger(L, static_cast<uint32_t>(CheckBits(L, 1)));
  return 1;
}
int LDecodeInt32(lua_State* L) {
  lua_pushinteger(L, static_cast<int32_t>(CheckBits(L, 1)));
  return 1;
}
int LEncodeSInt32(lua_State* L) {
  lua_pushinteger(L, WFL::ZigZagEncode32(static_cast<int32_t>(CheckBits(L, 1))));
  return 1;
}
int LDecodeSInt32(lua_State* L) {
  lua_pushinteger(L, WFL::ZigZagDecode32(static_cast<uint32_t>(CheckBits(L, 1))));
  return 1;
}
int LEncodeSInt64(lua_State* L) {
  PushInt64(L, WFL::ZigZagEncode64(static_cast<int64_t>(CheckBits(L, 1))), false,
            CurrentInt64Mode(L));
  return 1;
}
int LDecodeSInt64(lua_State* L) {
  PushInt64(L, static_cast<uint64_t>(WFL::ZigZagDecode64(CheckBits(L, 1))), true,
            CurrentInt64Mode(L));
  return 1;
}
int LEncodeFloat(lua_State* L) {
  lua_pushinteger(L, WFL::EncodeFloat(static_cast<float>(luaL_checknumber(L, 1))));
  return 1;
}
int LDecodeFloat(lua_State* L) {
  lua_pushnumber(L, WFL::DecodeFloat(static_cast<uint32_t>(CheckBits(L, 1))));
  return 1;
}
int LEncodeDouble(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(WFL::EncodeDouble(luaL_checknumber(L, 1))));
  return 1;
}
int LDecodeDouble(lua_State* L) {
  lua_pushnumber(L, WFL::DecodeDouble(CheckBits(L, 1)));
  return 1;
}

// ---- pb.io

int LIoRead(lua_State* L) {
  const char* path = luaL_optstring(L, 1, nullptr);
  struct Scratch {
    std::string bytes;
    std::string error;
  };
  auto* s = Box<Scratch>::Push(L, "pb.ioscratch");
  const int box = lua_gettop(L);
  bool ok = false;
  if (s != nullptr) {
    try {
      if (path != nullptr) {
        ok = ReadFileBytes(path, &s->bytes, &s->error);
      } else {
        char chunk[16384];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) s->bytes.append(chunk, n);
        ok = !std::ferror(stdin);
        if (!ok) s->error = "stdin: read error";
      }
    } catch (...) {
      s->error = "out of memory";
    }
  }
  if (s == nullptr) return luaL_error(L, "out of memory");
  if (ok) {
    lua_pushlstring(L, s->bytes.data(), s->bytes.size());
  } else {
    const int error_number = errno;
    lua_pushnil(L);
    lua_pushlstring(L, s->error.data(), s->error.size());
    lua_pushinteger(L, error_number);
  }
  const int results = lua_gettop(L) - box;
  Box<Scratch>::Dispose(L, box);
  return results;
}

int WriteAll(lua_State* L, std::FILE* f, int from) {
  const int top = lua_gettop(L);
  for (int i = from; i <= top; ++i) {
    size_t n = 0;
    const char* data = CheckBytes(L, i, &n);
    if (std::fwrite(data, 1, n, f) != n) return luaL_fileresult(L, 0, nullptr);
  }
  // Flushing here makes a failed write show up in this call's result instead of being lost later.
  if (std::fflush(f) != 0) return luaL_fileresult(L, 0, nullptr);
  lua_pushboolean(L, 1);
  return 1;
}

int LIoWrite(lua_State* L) {
  return WriteAll(L, stdout, 1);
}

// dump(path, ...) writes the bytes of every argument to the file, replacing it.
int LIoDump(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  // Checks all arguments before the file is opened. A wrong type thus raises before the old
  // contents are cut off, and no error can leave the file open for that reason.
  for (int i = 2; i <= lua_gettop(L); ++i) {
    size_t n = 0;
    CheckBytes(L, i, &n);
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return luaL_fileresult(L, 0, path);
  bool ok = true;
  for (int i = 2; i <= lua_gettop(L) && ok; ++i) {
    size_t n = 0;
    const char* data = CheckBytes(L, i, &n);
    ok = std::fwrite(data, 1, n, f) == n;
  }
  // fclose stands first so that it runs even after a failed write; it also reports data that could
  // not be flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return luaL_fileresult(L, 0, path);
  lua_pushboolean(L, 1);
  return 1;
}

const luaL_Reg kBufferMethods[] = {
    {"new", LBufferNew},   {"reset", LBufferReset},   {"pack", LBufferPack},
    {"result", LResult},   {"tohex", LToHex},         {"len", LBufferLen},
    {"__len", LBufferLen}, {"delete", LBufferDelete}, {"fromhex", LFromHexBytes},
    {nullptr, nullptr},
};

const luaL_Reg kSliceMethods[] = {
    {"new", LSliceNew},     {"reset", LSliceReset},   {"unpack", LSliceUnpack},
    {"level", LSliceLevel}, {"enter", LSliceEnter},   {"leave", LSliceLeave},
    {"result", LResult},    {"tohex", LToHex},        {"len", LSliceLen},
    {"__len", LSliceLen},   {"delete", LSliceDelete}, {"fromhex", LFromHexBytes},
    {nullptr, nullptr},
};

// The module table of a class: its methods, and a call that makes a new object.
int OpenClass(lua_State* L, const luaL_Reg* methods, lua_CFunction push_meta, lua_CFunction make) {
  // One table serves as the metatable of the objects and as the module table. Pointing __index at
  // itself makes the same functions available as buffer.pack(b, ...) and b:pack(...).
  push_meta(L);
  const int meta = lua_gettop(L);
  luaL_setfuncs(L, methods, 0);
  lua_pushvalue(L, meta);
  lua_setfield(L, meta, "__index");
  lua_pushcfunction(L, LToString);
  lua_setfield(L, meta, "__tostring");
  // The module table gets a small metatable of its own, so calling the module makes an object. Lua
  // passes the module table as the first argument then, which the constructors skip.
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, make);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, meta);
  return 1;
}

}  // namespace

void OpenBufferFunctions(lua_State* L, int pb) {
  lua_pushcfunction(L, LResult);
  lua_setfield(L, pb, "result");
  lua_pushcfunction(L, LToHex);
  lua_setfield(L, pb, "tohex");
  static const struct {
    const char* name;
    lua_CFunction open;
  } kSubmodules[] = {{"pb.buffer", luaopen_pb_buffer},
                     {"pb.slice", luaopen_pb_slice},
                     {"pb.conv", luaopen_pb_conv},
                     {"pb.io", luaopen_pb_io}};
  for (const auto& m : kSubmodules) {
    luaL_requiref(L, m.name, m.open, 0);
    lua_pop(L, 1);
  }
}

}  // namespace kiln::luamod::pb

extern "C" int luaopen_pb_buffer(lua_State* L) {
  using namespace kiln::luamod::pb;
  return OpenClass(L, kBufferMethods, PushBufferMeta, LBufferNew);
}

extern "C" int luaopen_pb_slice(lua_State* L) {
  using namespace kiln::luamod::pb;
  return OpenClass(L, kSliceMethods, PushSliceMeta, LSliceNew);
}

extern "C" int luaopen_pb_conv(lua_State* L) {
  using namespace kiln::luamod::pb;
  static const luaL_Reg kFunctions[] = {
      {"encode_int32", LEncodeInt32},
      {"decode_int32", LDecodeInt32},
      {"encode_uint32", LEncodeUInt32},
      {"decode_uint32", LEncodeUInt32},
      {"encode_sint32", LEncodeSInt32},
      {"decode_sint32", LDecodeSInt32},
      {"encode_sint64", LEncodeSInt64},
      {"decode_sint64", LDecodeSInt64},
      {"encode_float", LEncodeFloat},
      {"decode_float", LDecodeFloat},
      {"encode_double", LEncodeDouble},
      {"decode_double", LDecodeDouble},
      {nullptr, nullptr},
  };
  luaL_newlib(L, kFunctions);
  return 1;
}

extern "C" int luaopen_pb_io(lua_State* L) {
  using namespace kiln::luamod::pb;
  static const luaL_Reg kFunctions[] = {
      {"read", LIoRead}, {"write", LIoWrite}, {"dump", LIoDump}, {nullptr, nullptr}};
  luaL_newlib(L, kFunctions);
  return 1;
}
