#include "kiln/luamod/pb_codec.h"

#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace kiln::luamod::pb {

uint8_t* Bytes::Reserve(size_t n) {
  // Grows to at least 256 bytes and then by doubling, so many small appends cost few
  // reallocations. The pointer returned is good only until the next call that may grow the memory.
  // The size is not changed; the writer commits what it wrote.
  if (capacity_ - size_ < n) {
    size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
    while (capacity - size_ < n) capacity *= 2;
    auto* data = static_cast<uint8_t*>(std::realloc(data_, capacity));
    // realloc leaves the old block alone when it fails and the members are not yet changed, so the
    // object still holds its earlier bytes after the throw.
    if (data == nullptr) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
  }
  return data_ + size_;
}

void Bytes::Append(const void* p, size_t n) {
  if (n == 0) return;
  std::memcpy(Reserve(n), p, n);
  size_ += n;
}

// Opens a gap of n bytes at offset `at`, which must not exceed the size. The gap keeps whatever
// was there, and the caller overwrites it.
void Bytes::Insert(size_t at, size_t n) {
  Reserve(n);
  std::memmove(data_ + at + n, data_ + at, size_ - at);
  size_ += n;
}

namespace {

namespace gpb = google::protobuf;
using WFL = gpb::internal::WireFormatLite;
using gpb::io::CodedOutputStream;

// An integer field's value as it goes on the wire: sign-extended int32, zig-zagged sint32 and
// sint64, the low 32 bits of the other 32-bit kinds.
inline uint64_t WireBits(Kind kind, uint64_t bits) {
  switch (kind) {
    case kInt32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
    case kSInt32:
      return WFL::ZigZagEncode32(static_cast<int32_t>(bits));
    case kSInt64:
      return WFL::ZigZagEncode64(static_cast<int64_t>(bits));
    case kUInt32:
    case kFixed32:
    case kSFixed32:
      return static_cast<uint32_t>(bits);
    default:
      return bits;
  }
}

// The wire types in the low three bits of a tag. Type 4, the end of a group, has no name here
// because the code never expects it for a field.
enum Wire { kVarint = 0, k64 = 1, kLen = 2, kGroupStart = 3, k32 = 5 };

// By Kind: FieldDescriptorProto's type numbers.
constexpr uint8_t kWires[] = {kVarint, k64,     k32,  kVarint,     kVarint, kVarint, k64,
                              k32,     kVarint, kLen, kGroupStart, kLen,    kLen,    kVarint,
                              kVarint, k32,     k64,  kVarint,     kVarint};
// The table is indexed by kind from 0 on, with an unused entry at 0, so a kind added at the end
// without a wire type stops the build.
static_assert(sizeof kWires == kSInt64 + 1);

int WireOf(Kind k) {
  return k <= kSInt64 ? int{kWires[k]} : int{kVarint};
}

const char* WireName(int wire) {
  static const char* const kNames[] = {"varint", "64bit", "bytes",     "gstart",
                                       "gend",   "32bit", "<unknown>", "<unknown>"};
  return kNames[wire & 7];
}

const char* KindName(Kind k) {
  static const char* const kNames[] = {"<unknown>", "double",   "float",   "int64",  "uint64",
                                       "int32",     "fixed64",  "fixed32", "bool",   "string",
                                       "group",     "message",  "bytes",   "uint32", "enum",
                                       "sfixed32",  "sfixed64", "sint32",  "sint64"};
  return k <= kSInt64 ? kNames[k] : "?";
}

struct Ctx {
  lua_State* L;
  const Options* o;
  const LuaTables* t;
  Scratch* s;
  // The start of the whole input. Stream positions are offsets from here, which lets strings and
  // packed runs be taken from the input directly.
  const char* base = nullptr;
  int end = 0;  // where the innermost message being read ends, as the stream's limit does
};

bool Fail(Ctx& c, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns false so that callers can fail in one statement. The text is cut at 511 characters, and
// nothing is raised, so C++ objects further up are unwound normally.
bool Fail(Ctx& c, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  c.s->error = text;
  return false;
}

// Pushes a name of the type tables, from the name cache at stack slot `names` when there is one:
// a cached string costs an array read where pushing the text hashes and interns it.
void PushName(lua_State* L, int names, int slot, const std::string& text) {
  // A cache index or slot of 0 means there is none. On a miss the new string is pushed twice, one
  // copy for the cache and one for the caller, so exactly one value is left in either case.
  if (names != 0 && slot > 0) {
    if (lua_rawgeti(L, names, slot) == LUA_TSTRING) return;
    lua_pop(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushvalue(L, -1);
    lua_rawseti(L, names, slot);
    return;
  }
  lua_pushlstring(L, text.data(), text.size());
}

// ---- writing

inline void PutVarint(Bytes& b, uint64_t v) {
  uint8_t* p = b.Reserve(10);
  b.Commit(static_cast<size_t>(CodedOutputStream::WriteVarint64ToArray(v, p) - p));
}
inline uint32_t Tag(int32_t number, int wire) {
  return static_cast<uint32_t>(number) << 3 | static_cast<uint32_t>(wire);
}
inline void PutTag(Bytes& b, int32_t number, int wire) {
  PutVarint(b, static_cast<uint32_t>(number) << 3 | static_cast<uint32_t>(wire));
}
inline void PutFixed32(Bytes& b, uint32_t v) {
  CodedOutputStream::WriteLittleEndian32ToArray(v, b.Reserve(4));
  b.Commit(4);
}
inline void PutFixed64(Bytes& b, uint64_t v) {
  CodedOutputStream::WriteLittleEndian64ToArray(v, b.Reserve(8));
  b.Commit(8);
}
// A one-byte length slot, widened by EndLen when the content turns out longer.
inline size_t BeginLen(Bytes& b) {
  b.Reserve(1);
  b.Commit(1);
  return b.size();
}
inline void EndLen(Bytes& b, size_t start) {
  const size_t length = b.size() - start;
  if (length < 128) {
    b.bytes()[start - 1] = static_cast<uint8_t>(length);
    return;
  }
  const size_t width = CodedOutputStream::VarintSize64(length);
  b.Insert(start, width - 1);
  CodedOutputStream::WriteVarint64ToArray(length, b.bytes() + start - 1);
}

// Reads [#][signs]digits or [#][signs]0xHEX, with white space around, into a 64-bit pattern
// that wraps as unsigned arithmetic does ("18446744073709551615" and "-1" are the same bits).
bool WrapIntegerText(const char* p, size_t n, uint64_t* out) {
  size_t i = 0;
  const auto space = [&](size_t k) { return std::isspace(static_cast<unsigned char>(p[k])) != 0; };
  while (i < n && space(i)) ++i;
  while (n > i && space(n - 1)) --n;
  if (i < n && p[i] == '#') ++i;
  bool negative = false;
  for (; i < n && (p[i] == '-' || p[i] == '+'); ++i) negative ^= p[i] == '-';
  uint64_t v = 0;
  if (i + 1 < n && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X')) {
    i += 2;
    if (i == n) return false;
    for (; i < n; ++i) {
      const char ch = p[i];
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
      if (digit < 0) return false;
      v = v << 4 | static_cast<uint64_t>(digit);
    }
  } else {
    if (i == n) return false;
    for (; i < n; ++i) {
      if (p[i] < '0' || p[i] > '9') return false;
      v = v * 10 + static_cast<uint64_t>(p[i] - '0');
    }
  }
  *out = negative ? 0 - v : v;
  return true;
}

bool TypeError(Ctx& c, const Field& f, const char* expected, int index) {
  return Fail(c, "%s expected for field '%s', got %s", expected, f.name.c_str(),
              luaL_typename(c.L, index));
}

// The low 64 bits of the integer at `index` for field `f`, wrapped as the field's type wraps
// when it is written (int32 takes the low 32 bits, and so on).
bool IntegerOf(Ctx& c, const Field& f, int index, uint64_t* out) {
  if (!ToBits(c.L, index, out)) {
    const int type = lua_type(c.L, index);
    return Fail(c, "number/'#number' expected for field '%s', got %s", f.name.c_str(),
                type == LUA_TNUMBER || type == LUA_TSTRING ? "string" : lua_typename(c.L, type));
  }
  return true;
}

// Looks up (or converts) an enum value: a value name, a number, or a numeric string; fractions
// are cut off, and numbers the enum does not name are written as they are.
bool EnumOf(Ctx& c, const Field& f, int index, uint64_t* out) {
  lua_State* L = c.L;
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING) {
    size_t n = 0;
    const char* p = lua_tolstring(L, index, &n);
    const EnumValue* v = f.type != nullptr ? f.type->FindValue(std::string_view(p, n)) : nullptr;
    if (v != nullptr) {
      *out = static_cast<uint64_t>(static_cast<int64_t>(v->number));
      return true;
    }
    if (ToBits(L, index, out)) return true;
    return Fail(c, "can not encode unknown enum '%s' at field '%s'", p, f.name.c_str());
  }
  if (type == LUA_TNUMBER) {
    if (ToBits(L, index, out)) return true;
    const double d = lua_tonumber(L, index);
    if (std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0) {
      *out = static_cast<uint64_t>(static_cast<int64_t>(d));
      return true;
    }
  }
  return Fail(c, "number/string expected at enum field '%s', got %s", f.name.c_str(),
              luaL_typename(L, index));
}

bool RunHook(Ctx& c, int hooks, const Type* type);

bool EncodeScalar(Ctx& c, const Field& f, int index, bool tagged, bool skip_zero) {
  lua_State* L = c.L;
  Bytes& b = c.s->out;
  switch (f.kind) {
    case kString:
    case kBytes: {
      if (lua_type(L, index) != LUA_TSTRING) return TypeError(c, f, "string", index);
      size_t n = 0;
      const char* p = lua_tolstring(L, index, &n);
      if (skip_zero && n == 0) return true;
      uint8_t* q = b.Reserve(n + 15);
      if (tagged) q = CodedOutputStream::WriteVarint32ToArray(Tag(f.number, kLen), q);
      q = CodedOutputStream::WriteVarint64ToArray(n, q);
      std::memcpy(q, p, n);
      b.Commit(static_cast<size_t>(q + n - b.end()));
      return true;
    }
    case kBool: {
      const bool v = lua_toboolean(L, index) != 0;
      if (skip_zero && !v) return true;
      uint8_t* q = b.Reserve(6);
      if (tagged) q = CodedOutputStream::WriteVarint32ToArray(Tag(f.number, kVarint), q);
      *q++ = v ? 1 : 0;
      b.Commit(static_cast<size_t>(q - b.end()));
      return true;
    }
    case kDouble:
    case kFloat: {
      int is_number = 0;
      const double d = lua_tonumberx(L, index, &is_number);
      if (is_number == 0) {
        return Fail(c, "number expected for field '%s', got %s", f.name.c_str(),
                    luaL_typename(L, index));
      }
      if (f.kind == kDouble) {
        const uint64_t bits = WFL::EncodeDouble(d);
        if (skip_zero && bits == 0) return true;
        if (tagged) PutTag(b, f.number, k64);
        PutFixed64(b, bits);
      } else {
        const uint32_t bits = WFL::EncodeFloat(static_cast<float>(d));
        if (skip_zero && bits == 0) return true;
        if (tagged) PutTag(b, f.number, k32);
        PutFixed32(b, bits);
      }
      return true;
    }
    case kEnum: {
      uint64_t bits = 0;
      if (c.t->encode_hooks != 0 && f.type != nullptr) {
        lua_pushvalue(L, index);
        if (!RunHook(c, c.t->encode_hooks, f.type)) return false;
        const bool ok = EnumOf(c, f, lua_gettop(L), &bits);
        lua_pop(L, 1);
        if (!ok) return false;
      } else if (!EnumOf(c, f, index, &bits)) {
        return false;
      }
      if (skip_zero && bits == 0) return true;
      if (tagged) PutTag(b, f.number, kVarint);
      PutVarint(b, bits);
      return true;
    }
    case kMessage:
    case kGroup:
      return Fail(c, "unsupported type '%s' at field '%s'", KindName(f.kind), f.name.c_str());
    case kUnknown:
      return Fail(c, "unknown type <unknown>");
    default:
      break;
  }
  uint64_t bits = 0;
  if (lua_isinteger(L, index)) {
    bits = static_cast<uint64_t>(lua_tointeger(L, index));
  } else if (!IntegerOf(c, f, index, &bits)) {
    return false;
  }
  bits = WireBits(f.kind, bits);
  if (skip_zero && bits == 0) return true;
  uint8_t* q = b.Reserve(15);
  if (tagged) q = CodedOutputStream::WriteVarint32ToArray(Tag(f.number, WireOf(f.kind)), q);
  switch (f.kind) {
    case kFixed32:
    case kSFixed32:
      q = CodedOutputStream::WriteLittleEndian32ToArray(static_cast<uint32_t>(bits), q);
      break;
    case kFixed64:
    case kSFixed64:
      q = CodedOutputStream::WriteLittleEndian64ToArray(bits, q);
      break;
    default:
      q = CodedOutputStream::WriteVarint64ToArray(bits, q);
      break;
  }
  b.Commit(static_cast<size_t>(q - b.end()));
  return true;
}

// Runs the hook for `type` from the hook table at `hooks` on the value at the top, replacing it
// with the hook's result unless that is nil.
bool RunHook(Ctx& c, int hooks, const Type* type) {
  lua_State* L = c.L;
  lua_pushlstring(L, type->name.data(), type->name.size());
  if (lua_rawget(L, hooks) == LUA_TNIL) {
    lua_pop(L, 1);
    return true;
  }
  lua_pushvalue(L, -2);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    // The hook's error value is raised again as it is, once the codec has let go.
    lua_setfield(L, LUA_REGISTRYINDEX, kHookErrorKey);
    c.s->error.clear();
    c.s->bare_error = true;
    return false;
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
  } else {
    lua_replace(L, -2);
  }
  return true;
}

bool EncodeTable(Ctx& c, const Type* t, int index, int depth);

// Writes the message value at `index` (tag and length prefix when `number` > 0).
bool EncodeMessage(Ctx& c, const Field* f, const Type* t, int index, int depth) {
  lua_State* L = c.L;
  if (t == nullptr) return Fail(c, "type '%s' does not exists", f->type_name.c_str());
  lua_pushvalue(L, index);
  if (c.t->encode_hooks != 0 && !RunHook(c, c.t->encode_hooks, t)) return false;
  const int top = lua_gettop(L);
  if (lua_type(L, top) != LUA_TTABLE) {
    if (f == nullptr) return Fail(c, "table expected, got %s", luaL_typename(L, top));
    return Fail(c, "table expected at field '%s', got %s", f->name.c_str(), luaL_typename(L, top));
  }
  Bytes& b = c.s->out;
  size_t start = 0;
  if (f != nullptr) {
    PutTag(b, f->number, kLen);
    start = BeginLen(b);
  }
  if (!EncodeTable(c, t, top, depth + 1)) return false;
  if (f != nullptr) EndLen(b, start);
  lua_pop(L, 1);
  return true;
}

// Writes the integer elements of a packed varint list straight into reserved room, the
// common case of large lists; other values go through EncodeScalar.
bool EncodePackedVarints(Ctx& c, const Field& f, int index, size_t start) {
  lua_State* L = c.L;
  Bytes& b = c.s->out;
  constexpr size_t kChunk = 1024;  // elements of room reserved at a time
  uint8_t* q = b.Reserve(kChunk * 10);
  uint8_t* limit = q + kChunk * 10;
  for (lua_Integer i = 1;; ++i) {
    const int type = lua_rawgeti(L, index, i);
    int is_integer = 0;
    const lua_Integer v = type == LUA_TNUMBER ? lua_tointegerx(L, -1, &is_integer) : 0;
    if (is_integer == 0) {
      b.Commit(static_cast<size_t>(q - b.end()));
      if (type == LUA_TNIL || !EncodeScalar(c, f, lua_gettop(L), false, false)) {
        lua_pop(L, 1);
        if (type != LUA_TNIL) return false;
        break;
      }
      lua_pop(L, 1);
      q = b.Reserve(kChunk * 10);
      limit = q + kChunk * 10;
      continue;
    }
    lua_pop(L, 1);
    const uint64_t bits = WireBits(f.kind, static_cast<uint64_t>(v));
    if (bits < 0x80) {
      *q++ = static_cast<uint8_t>(bits);
    } else {
      q = CodedOutputStream::WriteVarint64ToArray(bits, q);
    }
    if (limit - q < 10) {
      b.Commit(static_cast<size_t>(q - b.end()));
      q = b.Reserve(kChunk * 10);
      limit = q + kChunk * 10;
    }
  }
  EndLen(b, start);
  return true;
}

bool EncodeField(Ctx& c, const Field& f, int index, int depth) {
  lua_State* L = c.L;
  Bytes& b = c.s->out;
  if (!f.repeated) {
    if (f.kind == kMessage) return EncodeMessage(c, &f, f.type, index, depth);
    return EncodeScalar(c, f, index, true, f.implicit && !c.o->encode_default_values);
  }
  if (lua_type(L, index) != LUA_TTABLE) {
    return Fail(c, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L, index));
  }
  if (f.type != nullptr && f.type->is_map) {
    const Field* key = f.type->FindField(1);
    const Field* value = f.type->FindField(2);
    if (key == nullptr || value == nullptr) {
      return Fail(c, "malformed map type '%s' at field '%s'", f.type->name.c_str(), f.name.c_str());
    }
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      lua_pushvalue(L, -2);  // converting a copy keeps lua_next's key intact
      const int top = lua_gettop(L);
      PutTag(b, f.number, kLen);
      const size_t start = BeginLen(b);
      const bool ok =
          EncodeScalar(c, *key, top, true, false) &&
          (value->kind == kMessage ? EncodeMessage(c, value, value->type, top - 1, depth)
                                   : EncodeScalar(c, *value, top - 1, true, false));
      if (!ok) return false;
      EndLen(b, start);
      lua_pop(L, 2);
    }
    return true;
  }
  // A list ends at its first nil.
  if (f.packed) {
    PutTag(b, f.number, kLen);
    const size_t start = BeginLen(b);
    if (WireOf(f.kind) == kVarint && f.kind != kEnum && f.kind != kBool) {
      return EncodePackedVarints(c, f, index, start);
    }
    for (lua_Integer i = 1; lua_rawgeti(L, index, i) != LUA_TNIL; ++i) {
      if (!EncodeScalar(c, f, lua_gettop(L), false, false)) return false;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EndLen(b, start);
    return true;
  }
  for (lua_Integer i = 1; lua_rawgeti(L, index, i) != LUA_TNIL; ++i) {
    const int top = lua_gettop(L);
    if (!(f.kind == kMessage ? EncodeMessage(c, &f, f.type, top, depth)
                             : EncodeScalar(c, f, top, true, false))) {
      return false;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return true;
}

bool EncodeTable(Ctx& c, const Type* t, int index, int depth) {
  lua_State* L = c.L;
  if (depth > kMaxDepth) {
    c.s->bare_error = true;
    return Fail(c, "message '%s' nested too deep (or a reference cycle)", t->name.c_str());
  }
  if (!lua_checkstack(L, 8)) return Fail(c, "out of Lua stack space");
  const size_t count = t->fields.size();
  for (size_t i = 0; i < count; ++i) {
    const Field& f = t->fields[c.o->encode_order ? t->by_number[i] : i];
    if (f.kind == kMessage && f.type == nullptr) continue;  // its type was cleared
    PushName(L, c.t->names, f.name_slot, f.name);
    if (lua_rawget(L, index) == LUA_TNIL) {
      lua_pop(L, 1);
      continue;
    }
    if (!EncodeField(c, f, lua_gettop(L), depth)) return false;
    lua_pop(L, 1);
  }
  return true;
}

// ---- reading

gpb::io::CodedInputStream& In(Ctx& c) {
  return *c.s->in;
}
int Offset(Ctx& c) {
  // The stream counts from 0 and messages count from 1, like Lua string positions.
  return In(c).CurrentPosition() + 1;
}

void PushEnum(lua_State* L, int names, const Type* type, int32_t number, const Options& o) {
  const EnumValue* v = o.enum_as_name && type != nullptr ? type->FindValue(number) : nullptr;
  if (v != nullptr) {
    // A number without a name is pushed as an integer even when names are asked for, so unknown
    // values are not lost.
    PushName(L, names, v->name_slot, v->name);
  } else {
    lua_pushinteger(L, number);
  }
}

bool ReadLength(Ctx& c, uint32_t* length) {
  const int at = Offset(c);
  if (!In(c).ReadVarint32(length)) {
    return Fail(c, "invalid bytes length: 0 (at offset %d)", at);
  }
  if (*length > static_cast<uint32_t>(c.end - In(c).CurrentPosition())) {
    return Fail(c, "unfinished bytes (len %u at offset %d)", *length, Offset(c));
  }
  return true;
}

// The stream limited to the next `length` bytes (checked by ReadLength), and back.
struct Entered {
  gpb::io::CodedInputStream::Limit limit;
  int end;
};
Entered Enter(Ctx& c, uint32_t length) {
  auto& in = In(c);
  // Keeps the outer limit and end in the returned value, so levels have to be left in reverse
  // order. A failing caller returns without leaving, as decoding ends there.
  const Entered outer{in.PushLimit(static_cast<int>(length)), c.end};
  c.end = in.CurrentPosition() + static_cast<int>(length);
  return outer;
}
void Leave(Ctx& c, Entered outer) {
  In(c).PopLimit(outer.limit);
  c.end = outer.end;
}

// Reads one value of the scalar field `f` (wire type `WireOf(f.kind)`) and pushes it.
bool PushScalar(Ctx& c, const Field& f) {
  lua_State* L = c.L;
  auto& in = In(c);
  const int at = Offset(c);
  switch (WireOf(f.kind)) {
    case kVarint: {
      uint64_t v = 0;
      if (!in.ReadVarint64(&v)) return Fail(c, "invalid varint value at offset %d", at);
      switch (f.kind) {
        case kInt32:
          lua_pushinteger(L, static_cast<int32_t>(v));
          break;
        case kUInt32:
          lua_pushinteger(L, static_cast<uint32_t>(v));
          break;
        case kSInt32:
          lua_pushinteger(L, WFL::ZigZagDecode32(static_cast<uint32_t>(v)));
          break;
        case kInt64:
          PushInt64(L, v, true, c.o->int64);
          break;
        case kUInt64:
          PushInt64(L, v, false, c.o->int64);
          break;
        case kSInt64:
          PushInt64(L, static_cast<uint64_t>(WFL::ZigZagDecode64(v)), true, c.o->int64);
          break;
        case kBool:
          lua_pushboolean(L, v != 0);
          break;
        default:  // enum
          PushEnum(L, c.t->names, f.type, static_cast<int32_t>(v), *c.o);
          if (c.t->decode_hooks != 0 && f.type != nullptr)
            return RunHook(c, c.t->decode_hooks, f.type);
          break;
      }
      return true;
    }
    case k32: {
      uint32_t v = 0;
      if (!in.ReadLittleEndian32(&v)) return Fail(c, "invalid fixed32 value at offset %d", at);
      if (f.kind == kFloat) {
        lua_pushnumber(L, WFL::DecodeFloat(v));
      } else if (f.kind == kSFixed32) {
        lua_pushinteger(L, static_cast<int32_t>(v));
      } else {
        lua_pushinteger(L, v);
      }
      return true;
    }
    case k64: {
      uint64_t v = 0;
      if (!in.ReadLittleEndian64(&v)) return Fail(c, "invalid fixed64 value at offset %d", at);
      if (f.kind == kDouble) {
        lua_pushnumber(L, WFL::DecodeDouble(v));
      } else {
        PushInt64(L, v, f.kind == kSFixed64, c.o->int64);
      }
      return true;
    }
    default: {
      uint32_t length = 0;
      if (!ReadLength(c, &length)) return false;
      lua_pushlstring(L, c.base + in.CurrentPosition(), length);
      in.Skip(static_cast<int>(length));
      return true;
    }
  }
}

// Sized for the type's fields and oneof names, so filling it does not rehash.
void NewMessageTable(lua_State* L, const Type* t) {
  lua_createtable(L, 0, t != nullptr ? static_cast<int>(t->fields.size() + t->oneofs.size()) : 0);
}

// What the table being decoded into holds.
enum class Into {
  kNew,    // nothing: the decoder made it
  kGiven,  // the caller's fields: those not on the wire take their defaults
  kMerge,  // an earlier occurrence of the message on the wire, which the defaults do not undo
};

bool DecodeTable(Ctx& c, const Type* t, int target, int depth, Into into);
// The message types whose made-up empty tables are being filled, innermost first, so that
// decode_default_message fills nested messages all the way down and stops at a recursion.
struct MadeUp {
  const Type* t;
  const MadeUp* outer;
};
void ApplyDefaults(Ctx& c, const Type* t, int target, uint64_t seen, const MadeUp* made_up,
                   bool keep);

// Reads a length-prefixed message into the table at the top (hooks may then replace it).
bool DecodeNested(Ctx& c, const Type* t, int depth, Into into) {
  uint32_t length = 0;
  if (!ReadLength(c, &length)) return false;
  const Entered outer = Enter(c, length);
  if (!DecodeTable(c, t, lua_gettop(c.L), depth + 1, into)) return false;
  auto& in = In(c);
  in.Skip(c.end - in.CurrentPosition());  // what a stop at unreadable data left
  Leave(c, outer);
  return c.t->decode_hooks == 0 || RunHook(c, c.t->decode_hooks, t);
}

// `at` is the offset after the tag.
bool Mismatch(Ctx& c, const Field& f, int wire, int at) {
  return Fail(c, "type mismatch for %sfield '%s' at offset %d, %s expected for type %s, got %s",
              f.repeated ? "repeated " : "", f.name.c_str(), at,
              f.kind == kUnknown ? "<unknown>" : WireName(WireOf(f.kind)), KindName(f.kind),
              WireName(wire));
}

// Pushes a new table with the defaults a message without data shows.
void PushEmptyMessage(Ctx& c, const Type* t, const MadeUp* outer = nullptr) {
  NewMessageTable(c.L, t);
  const MadeUp here{t, outer};
  if (t != nullptr) ApplyDefaults(c, t, lua_gettop(c.L), 0, &here, true);
}

bool DecodeMapEntry(Ctx& c, const Field& f, int map, int depth) {
  lua_State* L = c.L;
  const Type* entry = f.type;
  if (entry->map_key < 0 || entry->map_value < 0) {
    return Fail(c, "malformed map type '%s' at field '%s'", entry->name.c_str(), f.name.c_str());
  }
  const Field* key = &entry->fields[entry->map_key];
  const Field* value = &entry->fields[entry->map_value];
  uint32_t length = 0;
  if (!ReadLength(c, &length)) return false;
  auto& in = In(c);
  const Entered outer = Enter(c, length);
  // Key and value start as nil and get their defaults only when the entry lacks them.
  lua_pushnil(L);
  lua_pushnil(L);
  const int key_slot = lua_gettop(L) - 1;
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) break;  // the end, or a tag that cannot be read: what came before is kept
    const int number = static_cast<int>(tag >> 3);
    const int wire = static_cast<int>(tag & 7);
    const Field* which = number == 1 ? key : number == 2 ? value : nullptr;
    if (which == nullptr || (which->kind == kMessage && which->type == nullptr)) {
      if (!WFL::SkipField(&in, tag)) break;
      continue;
    }
    if (wire != WireOf(which->kind)) return Mismatch(c, *which, wire, Offset(c));
    const int slot = which == key ? key_slot : key_slot + 1;
    if (which->kind == kMessage) {
      const bool again = lua_type(L, slot) == LUA_TTABLE;  // a value given twice is merged
      if (again) {
        lua_pushvalue(L, slot);
      } else {
        NewMessageTable(L, which->type);
      }
      if (!DecodeNested(c, which->type, depth, again ? Into::kMerge : Into::kNew)) return false;
    } else if (!PushScalar(c, *which)) {
      return false;
    }
    lua_replace(L, slot);
  }
  in.Skip(c.end - in.CurrentPosition());
  Leave(c, outer);
  if (lua_isnil(L, key_slot)) {
    PushDefault(L, *key, *c.o, c.t->names);
    lua_replace(L, key_slot);
  }
  if (lua_isnil(L, key_slot + 1)) {
    if (value->kind == kMessage) {
      PushEmptyMessage(c, value->type);
    } else {
      PushDefault(L, *value, *c.o, c.t->names);
    }
    lua_replace(L, key_slot + 1);
  }
  if (lua_isnil(L, key_slot)) {
    lua_pop(L, 2);
    return true;
  }
  lua_rawset(L, map);
  return true;
}

// The number of values in a packed run of `length` bytes at `p` of wire type `wire`.
uint32_t PackedCount(const uint8_t* p, uint32_t length, int wire) {
  // Fixed-width values are counted by division. In varints only the last byte of each is below
  // 0x80, so 96 01 05 holds two values.
  if (wire == k32) return length / 4;
  if (wire == k64) return length / 8;
  uint32_t n = 0;
  for (const uint8_t* end = p + length; p != end; ++p) n += *p < 0x80;  // last byte of each
  return n;
}

// Adds the elements of each repeated field of `t` in `size` bytes at `p` (the rest of the message
// being decoded) to `counts`, so that their tables are made at their final size. Reads ahead on
// its own stream and stops quietly at malformed data, which the decoder then reports.
void CountElements(const Type* t, const uint8_t* p, int size, uint32_t* counts) {
  gpb::io::CodedInputStream in(p, size);
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) return;
    const Field* f = t->FindField(static_cast<int32_t>(tag >> 3));
    if (f == nullptr || !f->repeated) {
      if (!WFL::SkipField(&in, tag)) return;
      continue;
    }
    // The index of the field within its type is found by pointer difference, so f has to point
    // into t->fields, as what FindField returns is taken to do.
    uint32_t& n = counts[f - t->fields.data()];
    const int expected = WireOf(f->kind);
    // Strings, messages and map entries count one per tag. Scalars sent one by one do too, while a
    // packed run falls through and adds all of its values.
    if ((tag & 7) != kLen || expected == kLen) {
      ++n;
      if (!WFL::SkipField(&in, tag)) return;
      continue;
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length)) return;
    const int at = in.CurrentPosition();
    if (length > static_cast<uint32_t>(size - at)) return;
    n += PackedCount(p + at, length, expected);
    in.Skip(static_cast<int>(length));
  }
}

// The decoding of one message: its fields so far, and the table of the repeated field last
// read, kept at the top of the stack while that field's elements follow each other.
struct Level {
  const Type* t;
  int target;
  bool fresh;  // the decoder made the table, so a field not seen yet is absent from it
  // One bit per field by its index in the type, set once the field was on the wire. Fields from
  // index 64 on have no bit.
  uint64_t seen = 0;
  // An offset and not a pointer, since nested messages append their own counts to the same vector
  // and may make it move.
  size_t counts = SIZE_MAX;  // this level's run in Scratch::counts, once counted
  const Field* list_field = nullptr;
  lua_Integer list_size = 0;
};

// Pushes the table of the repeated field `f` (read from the tag that starts at offset `at`),
// making it when the message has none: at the size of the packed run just read (`run`, when
// not negative), or at the size the rest of the message needs, counted once per message.
bool PushList(Ctx& c, Level& level, const Field& f, bool known_absent, int at, int64_t run) {
  lua_State* L = c.L;
  const int names = c.t->names;
  if (!known_absent) {
    PushName(L, names, f.name_slot, f.name);
    if (lua_rawget(L, level.target) == LUA_TTABLE) {
      level.list_size = static_cast<lua_Integer>(lua_rawlen(L, -1));
      return true;
    }
    lua_pop(L, 1);
  }
  uint32_t n = 0;
  if (run >= 0) {
    n = static_cast<uint32_t>(run);
  } else {
    const Type* t = level.t;
    std::vector<uint32_t>& counts = c.s->counts;
    if (level.counts == SIZE_MAX) {
      level.counts = counts.size();
      counts.resize(level.counts + t->fields.size());
      const int start = at - 1;
      CountElements(t, reinterpret_cast<const uint8_t*>(c.base) + start, c.end - start,
                    counts.data() + level.counts);
    }
    n = counts[level.counts + static_cast<size_t>(&f - t->fields.data())];
  }
  const auto size = static_cast<int>(std::min<uint32_t>(n, INT32_MAX));
  const bool map = f.type != nullptr && f.type->is_map;
  lua_createtable(L, map ? 0 : size, map ? size : 0);
  if (c.t->list_meta != 0) {
    lua_pushvalue(L, map ? c.t->map_meta : c.t->list_meta);
    lua_setmetatable(L, -2);
  }
  PushName(L, names, f.name_slot, f.name);
  lua_pushvalue(L, -2);
  lua_rawset(L, level.target);
  level.list_size = 0;
  return true;
}

// Sets the oneof's own field to the name of its member `f`, just set. Members read before stay.
void SetOneof(Ctx& c, const Type* t, const Field& f, int target) {
  lua_State* L = c.L;
  const int names = c.t->names;
  const auto which = static_cast<size_t>(f.oneof);
  PushName(L, names, which < t->oneof_slots.size() ? t->oneof_slots[which] : 0, t->oneofs[which]);
  PushName(L, names, f.name_slot, f.name);
  lua_rawset(L, target);
}

// Reads one element of the repeated field `f` (a value, a packed run of `run` bytes whose length
// was read, or a map entry) into the field's table, which PushList leaves at the top.
bool DecodeElement(Ctx& c, Level& level, const Field& f, bool packed_run, uint32_t run, int depth) {
  lua_State* L = c.L;
  const int list = lua_gettop(L);
  if (f.type != nullptr && f.type->is_map) return DecodeMapEntry(c, f, list, depth);
  if (packed_run) {
    auto& in = In(c);
    const Entered outer = Enter(c, run);
    // The length of the run, not a count, decides when it ends. A value that would cross the end
    // fails in PushScalar, because the stream is limited to the run.
    while (in.CurrentPosition() < c.end) {
      if (!PushScalar(c, f)) return false;
      lua_rawseti(L, list, ++level.list_size);
    }
    Leave(c, outer);
    return true;
  }
  if (f.kind == kMessage) {
    NewMessageTable(L, f.type);
    if (!DecodeNested(c, f.type, depth, Into::kNew)) return false;
  } else if (!PushScalar(c, f)) {
    return false;
  }
  lua_rawseti(L, list, ++level.list_size);
  return true;
}

bool DecodeTable(Ctx& c, const Type* t, int target, int depth, Into into) {
  lua_State* L = c.L;
  if (depth > kMaxDepth) return Fail(c, "message '%s' nested too deep", t->name.c_str());
  if (!lua_checkstack(L, 12)) return Fail(c, "out of Lua stack space");
  auto& in = In(c);
  const int names = c.t->names;
  const bool fresh = into == Into::kNew;
  Level level{t, target, fresh};
  const Field* const fields = t->fields.data();
  for (;;) {
    const int at = Offset(c);
    // A tag that cannot be read, and an unknown field that cannot be skipped, end the message
    // quietly: packets with trailing garbage keep what came before it.
    const uint32_t tag = in.ReadTag();
    if (tag == 0) break;
    const int wire = static_cast<int>(tag & 7);
    const Field* f = t->FindField(static_cast<int32_t>(tag >> 3));
    if (f == nullptr || (f->kind == kMessage && f->type == nullptr) || f->kind == kGroup) {
      if (!WFL::SkipField(&in, tag)) break;
      continue;
    }
    const auto index = static_cast<size_t>(f - fields);
    const uint64_t bit = index < 64 ? uint64_t{1} << index : 0;
    const bool again = (level.seen & bit) != 0;
    const bool known_absent = fresh && !again && bit != 0;
    level.seen |= bit;
    const int expected = WireOf(f->kind);
    if (!f->repeated) {
      if (wire != expected || f->kind == kUnknown) return Mismatch(c, *f, wire, Offset(c));
      PushName(L, names, f->name_slot, f->name);
      if (f->kind == kMessage) {
        // A message given twice on the wire: the last one replaces the first.
        Into nested = Into::kNew;
        if (!known_absent && !again) {
          lua_pushvalue(L, -1);
          if (lua_rawget(L, target) == LUA_TTABLE) {
            nested = Into::kGiven;
          } else {
            lua_pop(L, 1);
          }
        }
        if (nested == Into::kNew) NewMessageTable(L, f->type);
        if (!DecodeNested(c, f->type, depth, nested)) return false;
      } else if (!PushScalar(c, *f)) {
        return false;
      }
      lua_rawset(L, target);
      if (f->oneof >= 0) SetOneof(c, t, *f, target);
      continue;
    }
    const bool map = f->type != nullptr && f->type->is_map;
    if (map ? wire != kLen : wire != expected && !(wire == kLen && expected != kLen)) {
      return Mismatch(c, *f, wire, Offset(c));
    }
    const bool packed_run = !map && wire == kLen && expected != kLen;
    uint32_t run = 0;
    if (packed_run && !ReadLength(c, &run)) return false;
    // An empty run makes the list of a packed field (which encodes as an empty run again); for
    // a field written unpacked, which writes nothing for an empty list, it is as if absent.
    if (packed_run && run == 0 && !f->packed) {
      if (!again) level.seen &= ~bit;
      continue;
    }
    if (f != level.list_field) {
      if (level.list_field != nullptr) lua_pop(L, 1);
      level.list_field = nullptr;
      int64_t values = -1;  // unknown: counted ahead
      if (packed_run) {
        values = PackedCount(reinterpret_cast<const uint8_t*>(c.base) + in.CurrentPosition(), run,
                             expected);
      }
      if (!PushList(c, level, *f, known_absent, at, values)) return false;
      level.list_field = f;
    }
    if (!DecodeElement(c, level, *f, packed_run, run, depth)) return false;
  }
  if (level.list_field != nullptr) lua_pop(L, 1);
  if (level.counts != SIZE_MAX) c.s->counts.resize(level.counts);
  ApplyDefaults(c, t, target, level.seen, nullptr, into != Into::kNew);
  return true;
}

void SetDefaultMetatable(Ctx& c, const Type* t, int target) {
  lua_State* L = c.L;
  lua_pushlstring(L, t->name.data(), t->name.size());
  if (lua_rawget(L, c.t->defaults) != LUA_TTABLE) {
    lua_pop(L, 1);
    PushDefaultsTable(L, t, *c.o);
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, c.t->defaults);
  }
  lua_setmetatable(L, target);
}

// Sets the default of field `i` of `t` (a repeated field gets an empty table, a message one of
// its defaults) unless the table has the field and `check` asks to keep it.
void ApplyDefault(Ctx& c, const Type* t, size_t i, int target, bool check, const MadeUp* made_up) {
  lua_State* L = c.L;
  const Field& f = t->fields[i];
  if (!f.repeated && f.kind == kMessage) {
    for (const MadeUp* m = made_up; m != nullptr; m = m->outer) {
      if (m->t == f.type) return;  // a recursive type: made up once
    }
  }
  PushName(L, c.t->names, f.name_slot, f.name);
  if (check) {
    lua_pushvalue(L, -1);
    if (lua_rawget(L, target) != LUA_TNIL) {
      lua_pop(L, 2);
      return;
    }
    lua_pop(L, 1);
  }
  if (f.repeated) {
    lua_createtable(L, 0, 0);
    if (c.t->list_meta != 0) {
      lua_pushvalue(L, f.type != nullptr && f.type->is_map ? c.t->map_meta : c.t->list_meta);
      lua_setmetatable(L, -2);
    }
  } else if (f.kind == kMessage) {
    PushEmptyMessage(c, f.type, made_up);
  } else {
    PushDefault(L, f, *c.o, c.t->names);
  }
  lua_rawset(L, target);
}

// Fills the fields that were not on the wire, as the default-value options ask: proto3 lists
// and maps are empty tables unless no defaults are wanted; `keep` leaves the fields the table
// has.
void ApplyDefaults(Ctx& c, const Type* t, int target, uint64_t seen, const MadeUp* made_up,
                   bool keep) {
  const Options& o = *c.o;
  uint64_t want = o.defaults == DefaultsMode::kUse    ? t->scalar_mask
                  : o.defaults == DefaultsMode::kAuto ? t->implicit_mask
                                                      : 0;
  const bool arrays = o.decode_default_array || (t->proto3 && o.defaults != DefaultsMode::kNone);
  if (arrays) want |= t->repeated_mask;
  if (o.decode_default_message) want |= t->message_mask;
  for (want &= ~seen; want != 0; want &= want - 1) {
    ApplyDefault(c, t, static_cast<size_t>(__builtin_ctzll(want)), target, keep, made_up);
  }
  // Fields past the 64 that the masks hold are not tracked in `seen`.
  const size_t count = t->fields.size();
  for (size_t i = 64; i < count; ++i) {
    const Field& f = t->fields[i];
    const bool fill_scalar = !f.repeated && f.kind != kMessage &&
                             (o.defaults == DefaultsMode::kUse    ? f.in_defaults
                              : o.defaults == DefaultsMode::kAuto ? f.implicit
                                                                  : false);
    const bool fill_array = f.repeated && arrays;
    const bool fill_message = !f.repeated && f.kind == kMessage && o.decode_default_message &&
                              f.oneof < 0 && f.type != nullptr;
    if (fill_scalar || fill_array || fill_message) ApplyDefault(c, t, i, target, true, made_up);
  }
  if (o.default_metatable && c.t->defaults != 0) SetDefaultMetatable(c, t, target);
}

// Pushes a bytes default, written with C escapes in the descriptor.
void PushUnescaped(lua_State* L, const std::string& text) {
  luaL_Buffer out;
  luaL_buffinit(L, &out);
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      luaL_addchar(&out, text[i]);
      continue;
    }
    const char e = text[++i];
    if (e >= '0' && e <= '7') {
      int v = 0;
      // Takes up to three octal digits, so \101 gives 65, the letter A. The index then stands one
      // past the last digit, and the step back makes up for the loop's own increment.
      for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i) {
        v = v * 8 + (text[i] - '0');
      }
      --i;
      luaL_addchar(&out, static_cast<char>(v));
    } else if (e == 'x') {
      int v = 0;
      while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
        const char h = text[++i];
        // Setting bit 0x20 turns an upper-case letter into lower case, so one subtraction covers
        // both.
        v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      luaL_addchar(&out, static_cast<char>(v));
    } else {
      luaL_addchar(&out, e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
    }
  }
  luaL_pushresult(&out);
}

}  // namespace

bool ToBits(lua_State* L, int index, uint64_t* out) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      if (lua_isinteger(L, index)) {
        *out = static_cast<uint64_t>(lua_tointeger(L, index));
        return true;
      }
      const double d = lua_tonumber(L, index);
      if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return false;
      }
      *out = static_cast<uint64_t>(static_cast<int64_t>(d));
      return true;
    }
    case LUA_TSTRING: {
      size_t n = 0;
      const char* p = lua_tolstring(L, index, &n);
      if (WrapIntegerText(p, n, out)) return true;
      // Anything else Lua reads as a number ("1e2"), if it is integral.
      if (lua_stringtonumber(L, p) == 0) return false;
      const bool ok = ToBits(L, -1, out);
      lua_pop(L, 1);
      return ok;
    }
    default:
      return false;
  }
}

void PushInt64(lua_State* L, uint64_t bits, bool is_signed, Int64Mode mode) {
  const auto n = static_cast<int64_t>(bits);
  // In the number mode everything becomes an integer, and an unsigned value from 2^63 up turns
  // negative. The other modes still use integers between -2147483648 and 4294967295 and text
  // beyond that: 5000000000 becomes "#5000000000" or "#0x12A05F200".
  if (mode == Int64Mode::kNumber ||
      !((!is_signed && n < 0) || n < INT32_MIN || n > static_cast<int64_t>(UINT32_MAX))) {
    lua_pushinteger(L, n);
    return;
  }
  const bool negative = is_signed && n < 0;
  // Subtracting in unsigned arithmetic also works for the smallest int64, whose magnitude does not
  // fit the signed type. ReadInteger accepts the text made from it, so values survive a round
  // trip.
  const uint64_t magnitude = negative ? 0 - bits : bits;
  char text[32];
  if (mode == Int64Mode::kHexString) {
    std::snprintf(text, sizeof text, "#%s0x%" PRIX64, negative ? "-" : "", magnitude);
  } else {
    std::snprintf(text, sizeof text, "#%s%" PRIu64, negative ? "-" : "", magnitude);
  }
  lua_pushstring(L, text);
}

void PushDefault(lua_State* L, const Field& f, const Options& o, int names) {
  const char* text = f.default_text.c_str();
  switch (f.kind) {
    case kInt32:
    case kSInt32:
    case kSFixed32:
    case kUInt32:
    case kFixed32:
      lua_pushinteger(L, f.has_default ? std::strtoll(text, nullptr, 10) : 0);
      return;
    case kInt64:
    case kSInt64:
    case kSFixed64:
      PushInt64(L, f.has_default ? static_cast<uint64_t>(std::strtoll(text, nullptr, 10)) : 0, true,
                o.int64);
      return;
    case kUInt64:
    case kFixed64:
      PushInt64(L, f.has_default ? std::strtoull(text, nullptr, 10) : 0, false, o.int64);
      return;
    case kDouble:
    case kFloat:
      // strtod also understands "inf", "-inf" and "nan", the forms descriptors use for such
      // defaults.
      lua_pushnumber(L, f.has_default ? std::strtod(text, nullptr) : 0.0);
      return;
    case kBool:
      lua_pushboolean(L, f.has_default && f.default_text == "true");
      return;
    case kString:
      // Without a declared default the text is empty, which is the right value for a string.
      lua_pushlstring(L, f.default_text.data(), f.default_text.size());
      return;
    case kBytes:
      PushUnescaped(L, f.default_text);
      return;
    case kEnum: {
      const Type* type = f.type;
      const EnumValue* v = nullptr;
      if (type != nullptr) {
        v = f.has_default ? type->FindValue(std::string_view(f.default_text)) : nullptr;
        // An enum without a declared default starts at its first value, which need not be 0 in
        // proto2. With no type or no values at all, 0 is used.
        if (v == nullptr && !type->values.empty()) v = &type->values.front();
      }
      if (v == nullptr) {
        lua_pushinteger(L, 0);
      } else {
        PushEnum(L, names, type, v->number, o);
      }
      return;
    }
    default:
      lua_pushnil(L);
      return;
  }
}

void PushDefaultsTable(lua_State* L, const Type* type, const Options& options) {
  lua_createtable(L, 0, static_cast<int>(type->fields.size()) + 1);
  for (const Field& f : type->fields) {
    if (!f.in_defaults) continue;
    lua_pushlstring(L, f.name.data(), f.name.size());
    PushDefault(L, f, options);
    lua_rawset(L, -3);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
}

bool Encode(lua_State* L, State* state, const Type* type, int index, const LuaTables& tables,
            Scratch* s) {
  Ctx c{L, &state->options(), &tables, s};
  try {
    // Bytes are added after what the scratch already holds; nothing is cleared here.
    return EncodeMessage(c, nullptr, type, index, 0);
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

bool Decode(lua_State* L, State* state, const Type* type, const char* bytes, size_t size,
            int target, const LuaTables& tables, Scratch* s, bool root_hook) {
  Ctx c{L, &state->options(), &tables, s, bytes};
  try {
    if (size > static_cast<size_t>(INT32_MAX)) return Fail(c, "message too large");
    s->in.emplace(reinterpret_cast<const uint8_t*>(bytes), static_cast<int>(size));
    c.end = static_cast<int>(size);
    if (target == 0) {
      NewMessageTable(L, type);
    } else {
      lua_pushvalue(L, target);
    }
    s->counts.clear();
    // The root is the first of at most kMaxDepth messages, as for Encode, so that whatever decodes
    // also encodes.
    if (!DecodeTable(c, type, lua_gettop(L), 1, target == 0 ? Into::kNew : Into::kGiven)) {
      return false;
    }
    return !root_hook || tables.decode_hooks == 0 || RunHook(c, tables.decode_hooks, type);
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

}  // namespace kiln::luamod::pb
