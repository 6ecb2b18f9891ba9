// The "pb" Lua module: schema loading and lookups, encode/decode, options and hex helpers.
// Every function here is a plain frame: C++ work happens in the Work* helpers, which report
// through Lua-owned storage, and Lua errors are raised only afterwards.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/luamod.h"
#include "kiln/luamod/pb_codec.h"
#include "kiln/luamod/pb_state.h"

namespace kiln::luamod::pb {
namespace {

namespace gpb = google::protobuf;
using Scratch = Box<MessageScratch>;

void SetError(MessageScratch* s, const char* prefix, const char* name, size_t size) {
  try {
    s->error.assign(prefix).append(name, size).append("'");
  } catch (...) {
    s->error = "out of memory";
  }
}

State* CheckState(lua_State* L) {
  State* state = State::Get(L);
  if (state == nullptr) luaL_error(L, "out of memory");
  return state;
}

// Pushes the scratch's error, frees the scratch and raises.
int RaiseScratchError(lua_State* L, int scratch_index) {
  MessageScratch* s = Scratch::Get(L, scratch_index, kScratchType);
  if (s == nullptr) {
    lua_pushliteral(L, "out of memory");
  } else {
    lua_pushlstring(L, s->error.data(), s->error.size());
  }
  Scratch::Dispose(L, scratch_index);
  return lua_error(L);
}

bool NewMessage(State* state, MessageScratch* s, const char* name, size_t size) {
  const gpb::Descriptor* type = state->FindMessage(name, size);
  if (type == nullptr) {
    SetError(s, "unknown type '", name, size);
    return false;
  }
  s->schema = state->schema();
  s->message.reset(s->schema->factory.GetPrototype(type)->New());
  return true;
}

bool WorkEncode(lua_State* L, State* state, MessageScratch* s, const char* name, size_t size) {
  try {
    if (!NewMessage(state, s, name, size)) return false;
    if (!TableToMessage(L, 2, s->message.get(), s)) return false;
    gpb::io::StringOutputStream stream(&s->bytes);
    gpb::io::CodedOutputStream out(&stream);
    out.SetSerializationDeterministic(true);
    return s->message->SerializePartialToCodedStream(&out) ||
           (s->error = "cannot serialize", false);
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

int LEncode(lua_State* L) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, 1, &size);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  State* state = CheckState(L);
  MessageScratch* s = Scratch::Push(L, kScratchType);
  if (s == nullptr || !WorkEncode(L, state, s, name, size)) return RaiseScratchError(L, 3);
  lua_pushlstring(L, s->bytes.data(), s->bytes.size());
  Scratch::Dispose(L, 3);
  return 1;
}

bool WorkDecode(lua_State* L, State* state, MessageScratch* s, const char* name, size_t size,
                const char* bytes, size_t length, int target) {
  try {
    if (!NewMessage(state, s, name, size)) return false;
    if (length > static_cast<size_t>(INT32_MAX) ||
        !s->message->ParsePartialFromArray(bytes, static_cast<int>(length))) {
      SetError(s, "malformed bytes for type '", name, size);
      return false;
    }
    return MessageToTable(L, *s->message, state->options(), s, target);
  } catch (...) {
    s->error = "out of memory";
    return false;
  }
}

int LDecode(lua_State* L) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, 1, &size);
  size_t length = 0;
  const char* bytes = luaL_optlstring(L, 2, "", &length);
  const bool has_target = !lua_isnoneornil(L, 3);
  if (has_target) luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  State* state = CheckState(L);
  MessageScratch* s = Scratch::Push(L, kScratchType);
  if (s == nullptr || !WorkDecode(L, state, s, name, size, bytes, length, has_target ? 3 : 0)) {
    lua_settop(L, 4);
    return RaiseScratchError(L, 4);
  }
  Scratch::Dispose(L, 4);
  if (has_target) lua_pushvalue(L, 3);
  return 1;
}

int PushLoadResult(lua_State* L, State* state, bool ok) {
  if (ok) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_pushlstring(L, state->error().data(), state->error().size());
  return 2;
}

bool WorkLoad(State* state, const char* bytes, size_t size) {
  try {
    return state->Load(bytes, size);
  } catch (...) {
    return false;
  }
}

int LLoad(lua_State* L) {
  size_t size = 0;
  const char* bytes = luaL_checklstring(L, 1, &size);
  State* state = CheckState(L);
  return PushLoadResult(L, state, WorkLoad(state, bytes, size));
}

int LLoadFile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  State* state = CheckState(L);
  MessageScratch* s = Scratch::Push(L, kScratchType);
  bool read = false;
  if (s != nullptr) {
    try {
      read = ReadFileBytes(path, &s->bytes, &s->error);
    } catch (...) {
      s->error = "out of memory";
    }
  }
  if (!read) {
    lua_pushboolean(L, 0);
    if (s != nullptr) {
      lua_pushlstring(L, s->error.data(), s->error.size());
    } else {
      lua_pushliteral(L, "out of memory");
    }
    Scratch::Dispose(L, 2);
    return 2;
  }
  const bool ok = WorkLoad(state, s->bytes.data(), s->bytes.size());
  Scratch::Dispose(L, 2);
  return PushLoadResult(L, state, ok);
}

bool WorkClear(State* state, const char* name, size_t size) {
  try {
    if (name == nullptr) {
      state->ClearAll();
      return true;
    }
    return state->ClearType(std::string(name, size));
  } catch (...) {
    return false;
  }
}

int LClear(lua_State* L) {
  size_t size = 0;
  const char* name = luaL_optlstring(L, 1, nullptr, &size);
  State* state = CheckState(L);
  return PushLoadResult(L, state, WorkClear(state, name, size));
}

void PushTypeName(lua_State* L, const std::string& full_name) {
  lua_pushliteral(L, ".");
  lua_pushlstring(L, full_name.data(), full_name.size());
  lua_concat(L, 2);
}

const gpb::Descriptor* FindMessageArg(lua_State* L, State* state, int arg) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, arg, &size);
  try {
    return state->FindMessage(name, size);
  } catch (...) {
    return nullptr;
  }
}

const gpb::EnumDescriptor* FindEnumArg(lua_State* L, State* state, int arg) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, arg, &size);
  try {
    return state->FindEnum(name, size);
  } catch (...) {
    return nullptr;
  }
}

// type(name) -> ".full.Name", "Name", "message" | "map" | "enum"; nothing when unknown.
int LType(lua_State* L) {
  State* state = CheckState(L);
  if (const gpb::Descriptor* type = FindMessageArg(L, state, 1)) {
    PushTypeName(L, type->full_name());
    lua_pushlstring(L, type->name().data(), type->name().size());
    lua_pushstring(L, type->options().map_entry() ? "map" : "message");
    return 3;
  }
  if (const gpb::EnumDescriptor* type = FindEnumArg(L, state, 1)) {
    PushTypeName(L, type->full_name());
    lua_pushlstring(L, type->name().data(), type->name().size());
    lua_pushliteral(L, "enum");
    return 3;
  }
  return 0;
}

void AppendType(lua_State* L, int list, lua_Integer* n, const std::string& full_name,
                const std::string& name, const char* kind) {
  PushTypeName(L, full_name);
  lua_rawseti(L, list, ++*n);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawseti(L, list, ++*n);
  lua_pushstring(L, kind);
  lua_rawseti(L, list, ++*n);
}

void AppendEnums(lua_State* L, int list, lua_Integer* n, const gpb::EnumDescriptor* type) {
  AppendType(L, list, n, type->full_name(), type->name(), "enum");
}

void AppendMessage(lua_State* L, int list, lua_Integer* n, const gpb::Descriptor* type) {
  if (!lua_checkstack(L, 4)) return;
  AppendType(L, list, n, type->full_name(), type->name(),
             type->options().map_entry() ? "map" : "message");
  for (int i = 0; i < type->nested_type_count(); ++i)
    AppendMessage(L, list, n, type->nested_type(i));
  for (int i = 0; i < type->enum_type_count(); ++i) AppendEnums(L, list, n, type->enum_type(i));
}

int TypesNext(lua_State* L) {
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  lua_rawgeti(L, lua_upvalueindex(1), i + 1);
  if (lua_isnil(L, -1)) return 0;
  lua_rawgeti(L, lua_upvalueindex(1), i + 2);
  lua_rawgeti(L, lua_upvalueindex(1), i + 3);
  lua_pushinteger(L, i + 3);
  lua_replace(L, lua_upvalueindex(2));
  return 3;
}

// types() -> iterator of name, basename, kind over every loaded type (a snapshot).
int LTypes(lua_State* L) {
  State* state = CheckState(L);
  lua_newtable(L);
  const int list = lua_gettop(L);
  lua_Integer n = 0;
  const gpb::DescriptorPool& pool = state->schema()->pool;
  for (const gpb::FileDescriptorProto& proto : state->files()) {
    const gpb::FileDescriptor* file = pool.FindFileByName(proto.name());
    if (file == nullptr) continue;
    for (int i = 0; i < file->message_type_count(); ++i)
      AppendMessage(L, list, &n, file->message_type(i));
    for (int i = 0; i < file->enum_type_count(); ++i) AppendEnums(L, list, &n, file->enum_type(i));
  }
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, TypesNext, 2);
  return 1;
}

// name, number, type, default, label [, oneof name, oneof index (1-based)]
int PushFieldInfo(lua_State* L, const gpb::FieldDescriptor* f, const Options& options) {
  lua_pushlstring(L, f->name().data(), f->name().size());
  lua_pushinteger(L, f->number());
  if (f->message_type() != nullptr) {
    PushTypeName(L, f->message_type()->full_name());
  } else if (f->enum_type() != nullptr) {
    PushTypeName(L, f->enum_type()->full_name());
  } else {
    lua_pushstring(L, f->type_name());
  }
  if (f->has_default_value()) {
    PushDefault(L, f, options);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, f->is_packed()                                       ? "packed"
                    : f->is_repeated()                                   ? "repeated"
                    : f->label() == gpb::FieldDescriptor::LABEL_REQUIRED ? "required"
                                                                         : "optional");
  if (const gpb::OneofDescriptor* oneof = f->real_containing_oneof()) {
    lua_pushlstring(L, oneof->name().data(), oneof->name().size());
    lua_pushinteger(L, oneof->index() + 1);
    return 7;
  }
  return 5;
}

const gpb::FieldDescriptor* FindField(const gpb::Descriptor* type, const char* name, size_t size) {
  try {
    return type->FindFieldByName(std::string(name, size));
  } catch (...) {
    return nullptr;
  }
}

int LField(lua_State* L) {
  State* state = CheckState(L);
  const gpb::Descriptor* type = FindMessageArg(L, state, 1);
  size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  const gpb::FieldDescriptor* f = type != nullptr ? FindField(type, name, size) : nullptr;
  return f != nullptr ? PushFieldInfo(L, f, state->options()) : 0;
}

// Looks the type up again on every step, so a reload during the loop cannot leave it dangling.
int FieldsNext(lua_State* L) {
  State* state = CheckState(L);
  const gpb::Descriptor* type = FindMessageArg(L, state, lua_upvalueindex(1));
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  if (type == nullptr || i >= type->field_count()) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(2));
  return PushFieldInfo(L, type->field(static_cast<int>(i)), state->options());
}

int LFields(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, FieldsNext, 2);
  return 1;
}

// enum(type, name) -> number; enum(type, number) -> name; nothing when unknown.
int LEnum(lua_State* L) {
  State* state = CheckState(L);
  const gpb::EnumDescriptor* type = FindEnumArg(L, state, 1);
  if (type == nullptr) return 0;
  if (lua_isinteger(L, 2)) {
    const lua_Integer number = lua_tointeger(L, 2);
    if (number < INT32_MIN || number > INT32_MAX) return 0;
    const gpb::EnumValueDescriptor* value = type->FindValueByNumber(static_cast<int>(number));
    if (value == nullptr) return 0;
    lua_pushlstring(L, value->name().data(), value->name().size());
    return 1;
  }
  size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  const gpb::EnumValueDescriptor* value = nullptr;
  try {
    value = type->FindValueByName(std::string(name, size));
  } catch (...) {
  }
  if (value == nullptr) return 0;
  lua_pushinteger(L, value->number());
  return 1;
}

// defaults(type) -> a new table of the default value of every singular scalar and enum field.
int LDefaults(lua_State* L) {
  State* state = CheckState(L);
  const gpb::Descriptor* type = FindMessageArg(L, state, 1);
  if (type == nullptr) return 0;
  lua_createtable(L, 0, type->field_count());
  for (int i = 0; i < type->field_count(); ++i) {
    const gpb::FieldDescriptor* f = type->field(i);
    if (f->is_repeated() || f->cpp_type() == gpb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    lua_pushlstring(L, f->name().data(), f->name().size());
    PushDefault(L, f, state->options());
    lua_rawset(L, -3);
  }
  return 1;
}

// option(name) -> true when the option is supported (and now set), false otherwise.
int LOption(lua_State* L) {
  const std::string_view name = luaL_checkstring(L, 1);
  Options& o = CheckState(L)->options();
  bool known = true;
  if (name == "enum_as_name") {
    o.enum_as_name = true;
  } else if (name == "enum_as_value") {
    o.enum_as_name = false;
  } else if (name == "int64_as_number") {
    o.int64 = Int64Mode::kNumber;
  } else if (name == "int64_as_string") {
    o.int64 = Int64Mode::kString;
  } else if (name == "int64_as_hexstring") {
    o.int64 = Int64Mode::kHexString;
  } else if (name == "auto_default_values") {
    o.defaults = DefaultsMode::kAuto;
  } else if (name == "use_default_values") {
    o.defaults = DefaultsMode::kUse;
  } else if (name == "no_default_values") {
    o.defaults = DefaultsMode::kNone;
  } else {
    known = false;
  }
  lua_pushboolean(L, known);
  return 1;
}

// tohex(bytes [, i [, j]]) -> "0A 03 66": upper-case pairs separated by spaces.
int LToHex(lua_State* L) {
  size_t size = 0;
  const char* bytes = luaL_checklstring(L, 1, &size);
  lua_Integer i = luaL_optinteger(L, 2, 1);
  lua_Integer j = luaL_optinteger(L, 3, -1);
  const auto n = static_cast<lua_Integer>(size);
  if (i < 0) i = std::max<lua_Integer>(n + i + 1, 1);
  if (i == 0) i = 1;
  if (j < 0) j = n + j + 1;
  if (j > n) j = n;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (lua_Integer k = i; k <= j; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[k - 1]);
    if (k > i) luaL_addchar(&b, ' ');
    luaL_addchar(&b, kDigits[byte >> 4]);
    luaL_addchar(&b, kDigits[byte & 15]);
  }
  luaL_pushresult(&b);
  return 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// fromhex(text) -> bytes; white space between digits is ignored.
int LFromHex(lua_State* L) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 1, &size);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  int high = -1;
  for (size_t k = 0; k < size; ++k) {
    const char c = text[k];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int digit = HexDigit(c);
    if (digit < 0)
      return luaL_error(L, "invalid hex digit at position %d", static_cast<int>(k + 1));
    if (high < 0) {
      high = digit;
    } else {
      luaL_addchar(&b, static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) return luaL_error(L, "odd number of hex digits");
  luaL_pushresult(&b);
  return 1;
}

}  // namespace
}  // namespace kiln::luamod::pb

extern "C" int luaopen_pb(lua_State* L) {
  using namespace kiln::luamod::pb;
  static const luaL_Reg kFunctions[] = {
      {"load", LLoad},     {"loadfile", LLoadFile}, {"encode", LEncode},     {"decode", LDecode},
      {"clear", LClear},   {"type", LType},         {"types", LTypes},       {"field", LField},
      {"fields", LFields}, {"enum", LEnum},         {"defaults", LDefaults}, {"option", LOption},
      {"tohex", LToHex},   {"fromhex", LFromHex},   {nullptr, nullptr},
  };
  CheckState(L);
  luaL_newlib(L, kFunctions);
  return 1;
}
