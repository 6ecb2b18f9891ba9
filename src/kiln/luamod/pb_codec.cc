#include "kiln/luamod/pb_codec.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kiln::luamod::pb {
namespace {

namespace gpb = google::protobuf;
using Field = gpb::FieldDescriptor;

enum class IntKind { kInt32, kUInt32, kInt64, kUInt64 };

struct Ctx {
  lua_State* L;
  MessageScratch* s;
  const Options* options;
};

bool Fail(Ctx& c, const Field* field, const char* what, int index = 0) {
  c.s->error = "field '" + field->full_name() + "': " + what;
  if (index != 0) c.s->error += luaL_typename(c.L, index);
  return false;
}

// Parses [#][-]digits or [#][-]0xHEX (hex is a raw 64-bit pattern, as in Lua). Sets `*big` for
// decimal values above the int64 range (only uint64 can take them).
bool ParseIntegerText(const char* p, size_t n, int64_t* value, bool* big, uint64_t* big_value) {
  size_t i = 0;
  if (i < n && p[i] == '#') ++i;
  bool negative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  uint64_t magnitude = 0;
  if (i + 1 < n && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X')) {
    i += 2;
    if (i == n || n - i > 16) return false;
    for (; i < n; ++i) {
      const char ch = p[i];
      int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                  : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                  : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                           : -1;
      if (digit < 0) return false;
      magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
    }
    *value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
  }
  if (i == n) return false;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(p[i] - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  constexpr uint64_t kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMaxSigned + 1) return false;
    *value = static_cast<int64_t>(0 - magnitude);
  } else if (magnitude > kMaxSigned) {
    *big = true;
    *big_value = magnitude;
  } else {
    *value = static_cast<int64_t>(magnitude);
  }
  return true;
}

// Reads the integer at `index` for a field of the given kind into a 64-bit pattern.
bool ToInteger(Ctx& c, int index, const Field* field, IntKind kind, uint64_t* out) {
  int64_t value = 0;
  bool big = false;
  uint64_t big_value = 0;
  switch (lua_type(c.L, index)) {
    case LUA_TNUMBER:
      if (lua_isinteger(c.L, index)) {
        value = lua_tointeger(c.L, index);
      } else {
        const double d = lua_tonumber(c.L, index);
        if (!std::isfinite(d) || d != std::floor(d)) {
          return Fail(c, field, "integer expected, got non-integral number");
        }
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          value = static_cast<int64_t>(d);
        } else if (d >= 0 && d < 18446744073709551616.0) {
          big = true;
          big_value = static_cast<uint64_t>(d);
        } else {
          return Fail(c, field, "integer out of range");
        }
      }
      break;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* p = lua_tolstring(c.L, index, &n);
      if (!ParseIntegerText(p, n, &value, &big, &big_value)) {
        return Fail(c, field, "integer expected, got malformed string");
      }
      break;
    }
    default:
      return Fail(c, field, "integer expected, got ", index);
  }
  if (big) {
    if (kind != IntKind::kUInt64) return Fail(c, field, "integer out of range");
    *out = big_value;
    return true;
  }
  if ((kind == IntKind::kInt32 && (value < INT32_MIN || value > INT32_MAX)) ||
      (kind == IntKind::kUInt32 && (value < 0 || value > static_cast<int64_t>(UINT32_MAX)))) {
    return Fail(c, field, "integer out of range");
  }
  *out = static_cast<uint64_t>(value);
  return true;
}

bool Fill(Ctx& c, int index, gpb::Message* message, int depth);

// Sets (or, for repeated fields, adds) one value of `field` from the Lua value at `index`.
bool SetOne(Ctx& c, int index, gpb::Message* m, const Field* f, bool add, int depth) {
  const gpb::Reflection* r = m->GetReflection();
  lua_State* L = c.L;
  uint64_t bits = 0;
  switch (f->cpp_type()) {
    case Field::CPPTYPE_INT32:
      if (!ToInteger(c, index, f, IntKind::kInt32, &bits)) return false;
      add ? r->AddInt32(m, f, static_cast<int32_t>(bits))
          : r->SetInt32(m, f, static_cast<int32_t>(bits));
      return true;
    case Field::CPPTYPE_UINT32:
      if (!ToInteger(c, index, f, IntKind::kUInt32, &bits)) return false;
      add ? r->AddUInt32(m, f, static_cast<uint32_t>(bits))
          : r->SetUInt32(m, f, static_cast<uint32_t>(bits));
      return true;
    case Field::CPPTYPE_INT64:
      if (!ToInteger(c, index, f, IntKind::kInt64, &bits)) return false;
      add ? r->AddInt64(m, f, static_cast<int64_t>(bits))
          : r->SetInt64(m, f, static_cast<int64_t>(bits));
      return true;
    case Field::CPPTYPE_UINT64:
      if (!ToInteger(c, index, f, IntKind::kUInt64, &bits)) return false;
      add ? r->AddUInt64(m, f, bits) : r->SetUInt64(m, f, bits);
      return true;
    case Field::CPPTYPE_DOUBLE:
    case Field::CPPTYPE_FLOAT: {
      if (lua_type(L, index) != LUA_TNUMBER) return Fail(c, f, "number expected, got ", index);
      const double d = lua_tonumber(L, index);
      if (f->cpp_type() == Field::CPPTYPE_DOUBLE) {
        add ? r->AddDouble(m, f, d) : r->SetDouble(m, f, d);
      } else {
        add ? r->AddFloat(m, f, static_cast<float>(d)) : r->SetFloat(m, f, static_cast<float>(d));
      }
      return true;
    }
    case Field::CPPTYPE_BOOL: {
      if (lua_type(L, index) != LUA_TBOOLEAN) return Fail(c, f, "boolean expected, got ", index);
      const bool b = lua_toboolean(L, index) != 0;
      add ? r->AddBool(m, f, b) : r->SetBool(m, f, b);
      return true;
    }
    case Field::CPPTYPE_STRING: {
      const int type = lua_type(L, index);
      if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return Fail(c, f, "string expected, got ", index);
      }
      size_t n = 0;
      const char* p = lua_tolstring(L, index, &n);  // `index` is always a copy we may convert
      add ? r->AddString(m, f, std::string(p, n)) : r->SetString(m, f, std::string(p, n));
      return true;
    }
    case Field::CPPTYPE_ENUM: {
      const gpb::EnumDescriptor* type = f->enum_type();
      int number = 0;
      if (lua_type(L, index) == LUA_TSTRING) {
        size_t n = 0;
        const char* p = lua_tolstring(L, index, &n);
        const gpb::EnumValueDescriptor* value = type->FindValueByName(std::string(p, n));
        if (value == nullptr) {
          return Fail(c, f, ("unknown enum name '" + std::string(p, n) + "'").c_str());
        }
        number = value->number();
      } else {
        if (!ToInteger(c, index, f, IntKind::kInt32, &bits)) return false;
        number = static_cast<int32_t>(bits);
        const bool open = type->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3;
        if (!open && type->FindValueByNumber(number) == nullptr) {
          return Fail(c, f, ("unknown enum value " + std::to_string(number)).c_str());
        }
      }
      add ? r->AddEnumValue(m, f, number) : r->SetEnumValue(m, f, number);
      return true;
    }
    case Field::CPPTYPE_MESSAGE:
      if (lua_type(L, index) != LUA_TTABLE) return Fail(c, f, "table expected, got ", index);
      return Fill(c, index, add ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1);
  }
  return Fail(c, f, "unsupported field type");
}

bool SetField(Ctx& c, int index, gpb::Message* m, const Field* f, int depth) {
  lua_State* L = c.L;
  if (!f->is_repeated()) return SetOne(c, index, m, f, false, depth);
  if (lua_type(L, index) != LUA_TTABLE) return Fail(c, f, "table expected, got ", index);
  const gpb::Reflection* r = m->GetReflection();
  if (f->is_map()) {
    const Field* key = f->message_type()->map_key();
    const Field* value = f->message_type()->map_value();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      lua_pushvalue(L, -2);  // converting a copy keeps lua_next's key intact
      const int top = lua_gettop(L);
      gpb::Message* entry = r->AddMessage(m, f);
      const bool ok = SetOne(c, top, entry, key, false, depth) &&
                      SetOne(c, top - 1, entry, value, false, depth);
      lua_pop(L, 2);
      if (!ok) {
        lua_pop(L, 1);
        return false;
      }
    }
    return true;
  }
  const lua_Unsigned n = lua_rawlen(L, index);
  for (lua_Unsigned i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    const bool ok = SetOne(c, lua_gettop(L), m, f, true, depth);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

bool Fill(Ctx& c, int index, gpb::Message* message, int depth) {
  lua_State* L = c.L;
  const gpb::Descriptor* type = message->GetDescriptor();
  if (depth > kMaxDepth) {
    c.s->error = "message '" + type->full_name() + "' nested too deep (or a reference cycle)";
    return false;
  }
  if (!lua_checkstack(L, 8)) {
    c.s->error = "out of Lua stack space";
    return false;
  }
  for (int i = 0; i < type->field_count(); ++i) {
    const Field* f = type->field(i);
    lua_pushlstring(L, f->name().data(), f->name().size());
    lua_rawget(L, index);
    const bool ok = lua_isnil(L, -1) || SetField(c, lua_gettop(L), message, f, depth);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

// ---- message to table

bool Fits32(uint64_t bits, bool is_signed) {
  if (is_signed) {
    const auto v = static_cast<int64_t>(bits);
    return v >= INT32_MIN && v <= INT32_MAX;
  }
  return bits <= UINT32_MAX;
}

void PushInt64(lua_State* L, uint64_t bits, bool is_signed, const Options& options) {
  if (options.int64 == Int64Mode::kNumber || Fits32(bits, is_signed)) {
    lua_pushinteger(L, static_cast<lua_Integer>(bits));
    return;
  }
  char text[32];
  if (options.int64 == Int64Mode::kHexString) {
    std::snprintf(text, sizeof text, "#0x%" PRIX64, bits);
  } else if (is_signed) {
    std::snprintf(text, sizeof text, "#%" PRId64, static_cast<int64_t>(bits));
  } else {
    std::snprintf(text, sizeof text, "#%" PRIu64, bits);
  }
  lua_pushstring(L, text);
}

void PushEnum(lua_State* L, const gpb::EnumDescriptor* type, int number, const Options& options) {
  const gpb::EnumValueDescriptor* value =
      options.enum_as_name ? type->FindValueByNumber(number) : nullptr;
  if (value != nullptr) {
    lua_pushlstring(L, value->name().data(), value->name().size());
  } else {
    lua_pushinteger(L, number);
  }
}

bool PushMessage(Ctx& c, const gpb::Message& m, int depth, int target);

// Pushes one value of `f`: the singular value when `j` < 0, element `j` otherwise.
bool PushValue(Ctx& c, const gpb::Message& m, const Field* f, int j, int depth) {
  const gpb::Reflection* r = m.GetReflection();
  lua_State* L = c.L;
  const bool one = j < 0;
  switch (f->cpp_type()) {
    case Field::CPPTYPE_INT32:
      lua_pushinteger(L, one ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, j));
      return true;
    case Field::CPPTYPE_UINT32:
      lua_pushinteger(L, one ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, j));
      return true;
    case Field::CPPTYPE_INT64:
      PushInt64(L, static_cast<uint64_t>(one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, j)),
                true, *c.options);
      return true;
    case Field::CPPTYPE_UINT64:
      PushInt64(L, one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, j), false, *c.options);
      return true;
    case Field::CPPTYPE_DOUBLE:
      lua_pushnumber(L, one ? r->GetDouble(m, f) : r->GetRepeatedDouble(m, f, j));
      return true;
    case Field::CPPTYPE_FLOAT:
      lua_pushnumber(L, one ? r->GetFloat(m, f) : r->GetRepeatedFloat(m, f, j));
      return true;
    case Field::CPPTYPE_BOOL:
      lua_pushboolean(L, one ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, j));
      return true;
    case Field::CPPTYPE_STRING: {
      const std::string& text = one ? r->GetStringReference(m, f, &c.s->text)
                                    : r->GetRepeatedStringReference(m, f, j, &c.s->text);
      lua_pushlstring(L, text.data(), text.size());
      return true;
    }
    case Field::CPPTYPE_ENUM:
      PushEnum(L, f->enum_type(), one ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, j),
               *c.options);
      return true;
    case Field::CPPTYPE_MESSAGE:
      return PushMessage(c, one ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, j), depth + 1,
                         0);
  }
  c.s->error = "unsupported field type";
  return false;
}

void PushName(lua_State* L, const Field* f) {
  lua_pushlstring(L, f->name().data(), f->name().size());
}

// On failure the caller drops whatever is left on the stack.
bool PushMessage(Ctx& c, const gpb::Message& m, int depth, int target) {
  lua_State* L = c.L;
  const gpb::Descriptor* type = m.GetDescriptor();
  if (depth > kMaxDepth) {
    c.s->error = "message '" + type->full_name() + "' nested too deep";
    return false;
  }
  if (!lua_checkstack(L, 10)) {
    c.s->error = "out of Lua stack space";
    return false;
  }
  if (target == 0) {
    lua_createtable(L, 0, type->field_count());
    target = lua_gettop(L);
  }
  const gpb::Reflection* r = m.GetReflection();
  const bool proto3 = type->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3;
  const DefaultsMode mode = c.options->defaults;
  for (int i = 0; i < type->field_count(); ++i) {
    const Field* f = type->field(i);
    if (f->is_map()) {
      const int n = r->FieldSize(m, f);
      if (n == 0) continue;
      const Field* key = f->message_type()->map_key();
      const Field* value = f->message_type()->map_value();
      PushName(L, f);
      lua_createtable(L, 0, n);
      for (int j = 0; j < n; ++j) {
        const gpb::Message& entry = r->GetRepeatedMessage(m, f, j);
        if (!PushValue(c, entry, key, -1, depth) || !PushValue(c, entry, value, -1, depth)) {
          return false;
        }
        lua_rawset(L, -3);
      }
    } else if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      if (n == 0) continue;
      PushName(L, f);
      lua_createtable(L, n, 0);
      for (int j = 0; j < n; ++j) {
        if (!PushValue(c, m, f, j, depth)) return false;
        lua_rawseti(L, -2, j + 1);
      }
    } else {
      // Auto fills only proto3 fields without presence, whose absence means the default.
      const bool fill = f->cpp_type() != Field::CPPTYPE_MESSAGE &&
                        f->real_containing_oneof() == nullptr &&
                        (mode == DefaultsMode::kUse ||
                         (mode == DefaultsMode::kAuto && proto3 && !f->has_presence()));
      if (!fill && !r->HasField(m, f)) continue;
      PushName(L, f);
      if (!PushValue(c, m, f, -1, depth)) return false;
    }
    lua_rawset(L, target);
  }
  return true;
}

}  // namespace

bool TableToMessage(lua_State* L, int index, gpb::Message* message, MessageScratch* s) {
  Ctx c{L, s, nullptr};
  return Fill(c, index, message, 0);
}

bool MessageToTable(lua_State* L, const gpb::Message& message, const Options& options,
                    MessageScratch* s, int target) {
  Ctx c{L, s, &options};
  return PushMessage(c, message, 0, target);
}

void PushDefault(lua_State* L, const Field* f, const Options& options) {
  switch (f->cpp_type()) {
    case Field::CPPTYPE_INT32:
      lua_pushinteger(L, f->default_value_int32());
      return;
    case Field::CPPTYPE_UINT32:
      lua_pushinteger(L, f->default_value_uint32());
      return;
    case Field::CPPTYPE_INT64:
      PushInt64(L, static_cast<uint64_t>(f->default_value_int64()), true, options);
      return;
    case Field::CPPTYPE_UINT64:
      PushInt64(L, f->default_value_uint64(), false, options);
      return;
    case Field::CPPTYPE_DOUBLE:
      lua_pushnumber(L, f->default_value_double());
      return;
    case Field::CPPTYPE_FLOAT:
      lua_pushnumber(L, f->default_value_float());
      return;
    case Field::CPPTYPE_BOOL:
      lua_pushboolean(L, f->default_value_bool());
      return;
    case Field::CPPTYPE_STRING:
      lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
      return;
    case Field::CPPTYPE_ENUM:
      PushEnum(L, f->enum_type(), f->default_value_enum()->number(), options);
      return;
    case Field::CPPTYPE_MESSAGE:
      break;
  }
  lua_pushnil(L);
}

}  // namespace kiln::luamod::pb
