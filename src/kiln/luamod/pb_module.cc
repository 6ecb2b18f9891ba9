// The "pb" Lua module: schema loading and lookups, encode/decode, hooks, options, registry
// switching and hex helpers. Every function here is a plain frame: C++ work happens in helpers
// that report through Lua-owned storage, and Lua errors are raised only afterwards.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kiln/luamod/file_bytes.h"
#include "kiln/luamod/lua_box.h"
#include "kiln/luamod/luamod.h"
#include "kiln/luamod/pb_buffer.h"
#include "kiln/luamod/pb_codec.h"
#include "kiln/luamod/pb_state.h"

namespace kiln::luamod::pb {
namespace {

using ScratchBox = Box<Scratch>;

struct FileScratch {
  std::string bytes;
  std::string error;
};

// Pushes the registry's Lua-side table `which` ("decode_hooks", "encode_hooks", "defaults") of
// the registry userdata at `state`, creating it on first use.
void PushAux(lua_State* L, int state, const char* which) {
  if (lua_getiuservalue(L, state, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, state, 1);
  }
  if (lua_getfield(L, -1, which) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, which);
  }
  lua_remove(L, -2);
}

// Pushes the current registry, and the Lua-side tables its options need, filling `tables`.
State* PushCodecState(lua_State* L, LuaTables* tables, int* state_index) {
  State* state = State::PushCurrent(L);
  const int index = lua_gettop(L);
  *state_index = index;
  if (lua_getiuservalue(L, index, State::kNameCache) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, state->name_count(), 0);
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, index, State::kNameCache);
  }
  tables->names = lua_gettop(L);
  const Options& o = state->options();
  if (o.decode_hooks) {
    PushAux(L, index, "decode_hooks");
    tables->decode_hooks = lua_gettop(L);
  }
  if (o.encode_hooks) {
    PushAux(L, index, "encode_hooks");
    tables->encode_hooks = lua_gettop(L);
  }
  if (o.default_metatable) {
    PushAux(L, index, "defaults");
    tables->defaults = lua_gettop(L);
  }
  return state;
}

const Type* CheckType(lua_State* L, State* state, int arg) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, arg, &size);
  const Type* type = state->Find(std::string_view(name, size));
  if (type == nullptr) {
    lua_pushfstring(L, "type '%s' does not exists", name);
    lua_error(L);
  }
  return type;
}

const Type* FindTypeArg(lua_State* L, State* state, int arg) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, arg, &size);
  return state->Find(std::string_view(name, size));
}

// What a codec call took, so that the caller gives it back even when the work raised.
struct Job {
  State* state = nullptr;
  Scratch* cached = nullptr;

  void Finish() {
    if (cached != nullptr) {
      cached->in_use = false;
      cached->error.clear();
      cached->out.Clear();
    }
    if (state != nullptr) --state->busy;
  }
};

// The registry's reusable scratch (its second user value), or a new one on the stack when that
// one is in use by an outer call (a hook encoding or decoding).
Scratch* TakeScratch(lua_State* L, int state_index, Job* job) {
  lua_getiuservalue(L, state_index, 2);
  Scratch* s = ScratchBox::Get(L, -1, kScratchType);
  if (s == nullptr) {
    lua_pop(L, 1);
    s = ScratchBox::Push(L, kScratchType);
    if (s == nullptr) luaL_error(L, "out of memory");
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, state_index, 2);
  }
  if (s->in_use) {
    s = ScratchBox::Push(L, kScratchType);
    if (s == nullptr) luaL_error(L, "out of memory");
    return s;
  }
  s->in_use = true;
  job->cached = s;
  return s;
}

int RaiseError(lua_State* L, Scratch* s) {
  lua_pushlstring(L, s->error.data(), s->error.size());
  return lua_error(L);
}

// Runs `worker` under a protected call with the job and the caller's arguments 1..n, then gives
// the job's scratch and registry back and passes the result or the error on.
int RunProtected(lua_State* L, lua_CFunction worker, int n) {
  Job job;
  lua_pushcfunction(L, worker);
  lua_pushlightuserdata(L, &job);
  for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
  const int status = lua_pcall(L, n + 1, 1, 0);
  job.Finish();
  if (status != LUA_OK) return lua_error(L);
  return 1;
}

// (job, type, table)
int EncodeWorker(lua_State* L) {
  auto* job = static_cast<Job*>(lua_touserdata(L, 1));
  LuaTables tables;
  int state_index = 0;
  State* state = PushCodecState(L, &tables, &state_index);
  const Type* type = CheckType(L, state, 2);
  Scratch* s = TakeScratch(L, state_index, job);
  job->state = state;
  ++state->busy;
  if (!Encode(L, state, type, 3, tables, s)) return RaiseError(L, s);
  lua_pushlstring(L, s->out.data(), s->out.size());
  return 1;
}

// (job, type, bytes, table or nil)
int DecodeWorker(lua_State* L) {
  auto* job = static_cast<Job*>(lua_touserdata(L, 1));
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 3, &length);
  LuaTables tables;
  int state_index = 0;
  State* state = PushCodecState(L, &tables, &state_index);
  const Type* type = CheckType(L, state, 2);
  Scratch* s = TakeScratch(L, state_index, job);
  job->state = state;
  ++state->busy;
  if (!Decode(L, state, type, bytes, length, lua_isnil(L, 4) ? 0 : 4, tables, s)) {
    return RaiseError(L, s);
  }
  return 1;
}

// encode(type, table) -> bytes
int LEncode(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  return RunProtected(L, EncodeWorker, 2);
}

// decode(type [, bytes [, table]]) -> table (or what the type's hook returned)
int LDecode(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_optstring(L, 2, "");
  if (lua_isnoneornil(L, 2)) {
    lua_settop(L, 3);
    lua_pushliteral(L, "");
    lua_replace(L, 2);
  }
  if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  return RunProtected(L, DecodeWorker, 3);
}

State* CheckIdle(lua_State* L) {
  State* state = State::Get(L);
  if (state == nullptr) luaL_error(L, "out of memory");
  if (state->busy > 0) luaL_error(L, "cannot change types during an encode or decode");
  return state;
}

// load(bytes) -> true, #bytes + 1 | false, position of the bad entry
int LLoad(lua_State* L) {
  size_t size = 0;
  const char* bytes = luaL_checklstring(L, 1, &size);
  State* state = CheckIdle(L);
  size_t offset = 0;
  const bool ok = state->Load(bytes, size, &offset);
  lua_pushboolean(L, ok);
  lua_pushinteger(L, static_cast<lua_Integer>(offset) + 1);
  return 2;
}

// loadfile(path) -> as load; nil and "path: reason" when the file cannot be read.
int LLoadFile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  State* state = CheckIdle(L);
  auto* s = Box<FileScratch>::Push(L, "pb.file");
  bool read = false;
  if (s != nullptr) {
    try {
      read = ReadFileBytes(path, &s->bytes, &s->error);
    } catch (...) {
      s->error = "out of memory";
    }
  }
  if (!read) {
    lua_pushnil(L);
    if (s != nullptr) {
      lua_pushlstring(L, s->error.data(), s->error.size());
    } else {
      lua_pushliteral(L, "out of memory");
    }
    Box<FileScratch>::Dispose(L, 2);
    return 2;
  }
  size_t offset = 0;
  const bool ok = state->Load(s->bytes.data(), s->bytes.size(), &offset);
  Box<FileScratch>::Dispose(L, 2);
  lua_pushboolean(L, ok);
  lua_pushinteger(L, static_cast<lua_Integer>(offset) + 1);
  return 2;
}

// clear() forgets every type; clear(type [, field]) one type or one field. True when found.
int LClear(lua_State* L) {
  State* state = CheckIdle(L);
  if (lua_isnoneornil(L, 1)) {
    state->ClearAll();
    lua_pushboolean(L, 1);
    return 1;
  }
  size_t size = 0;
  const char* name = luaL_checklstring(L, 1, &size);
  bool ok = false;
  if (lua_isnoneornil(L, 2)) {
    ok = state->ClearType(std::string_view(name, size));
  } else {
    size_t field_size = 0;
    const char* field = luaL_checklstring(L, 2, &field_size);
    ok = state->ClearField(std::string_view(name, size), std::string_view(field, field_size));
  }
  lua_pushboolean(L, ok);
  return 1;
}

void PushTypeName(lua_State* L, const std::string& full_name) {
  lua_pushliteral(L, ".");
  lua_pushlstring(L, full_name.data(), full_name.size());
  lua_concat(L, 2);
}

int PushTypeInfo(lua_State* L, const Type* type) {
  PushTypeName(L, type->name);
  lua_pushlstring(L, type->basename.data(), type->basename.size());
  lua_pushstring(L, type->is_enum ? "enum" : type->is_map ? "map" : "message");
  return 3;
}

// type(name) -> ".full.Name", "Name", "message" | "map" | "enum"; nothing when unknown.
int LType(lua_State* L) {
  State* state = State::PushCurrent(L);
  const Type* type = FindTypeArg(L, state, 1);
  return type != nullptr ? PushTypeInfo(L, type) : 0;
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
  State* state = State::PushCurrent(L);
  const std::vector<const Type*>& types = state->types();
  lua_createtable(L, static_cast<int>(std::min<size_t>(types.size() * 3, INT32_MAX)), 0);
  const int list = lua_gettop(L);
  lua_Integer n = 0;
  for (const Type* type : types) {
    PushTypeInfo(L, type);
    lua_rawseti(L, list, n + 3);
    lua_rawseti(L, list, n + 2);
    lua_rawseti(L, list, n + 1);
    n += 3;
  }
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, TypesNext, 2);
  return 1;
}

const char* KindName(Kind k) {
  static const char* const kNames[] = {"?",        "double",   "float",   "int64",  "uint64",
                                       "int32",    "fixed64",  "fixed32", "bool",   "string",
                                       "group",    "message",  "bytes",   "uint32", "enum",
                                       "sfixed32", "sfixed64", "sint32",  "sint64"};
  return k <= kSInt64 ? kNames[k] : "?";
}

// name, number, type, default, label [, oneof name, oneof index (1-based)]
int PushFieldInfo(lua_State* L, const Type* owner, const Field& f, const Options& options) {
  lua_pushlstring(L, f.name.data(), f.name.size());
  lua_pushinteger(L, f.number);
  if (f.type != nullptr) {
    PushTypeName(L, f.type->name);
  } else if (!f.type_name.empty()) {
    lua_pushlstring(L, f.type_name.data(), f.type_name.size());
  } else {
    lua_pushstring(L, KindName(f.kind));
  }
  if (f.has_default) {
    PushDefault(L, f, options);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, f.packed     ? "packed"
                    : f.repeated ? "repeated"
                    : f.required ? "required"
                                 : "optional");
  if (f.oneof >= 0) {
    const std::string& oneof = owner->oneofs[f.oneof];
    lua_pushlstring(L, oneof.data(), oneof.size());
    lua_pushinteger(L, f.oneof + 1);
    return 7;
  }
  return 5;
}

int PushValueInfo(lua_State* L, const EnumValue& v) {
  lua_pushlstring(L, v.name.data(), v.name.size());
  lua_pushinteger(L, v.number);
  return 2;
}

// field(type, name) -> the field's information; for enums, the value's name and number.
int LField(lua_State* L) {
  State* state = State::PushCurrent(L);
  const Type* type = FindTypeArg(L, state, 1);
  size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  if (type == nullptr) return 0;
  if (type->is_enum) {
    const EnumValue* v = type->FindValue(std::string_view(name, size));
    return v != nullptr ? PushValueInfo(L, *v) : 0;
  }
  const Field* f = type->FindField(std::string_view(name, size));
  return f != nullptr ? PushFieldInfo(L, type, *f, state->options()) : 0;
}

// Looks the type up again on every step, so a reload during the loop cannot leave it dangling.
int FieldsNext(lua_State* L) {
  State* state = State::PushCurrent(L);
  const Type* type = FindTypeArg(L, state, lua_upvalueindex(1));
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  if (type == nullptr) return 0;
  const size_t count = type->is_enum ? type->values.size() : type->fields.size();
  if (i >= static_cast<lua_Integer>(count)) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(2));
  if (type->is_enum) return PushValueInfo(L, type->values[i]);
  return PushFieldInfo(L, type, type->fields[i], state->options());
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
  State* state = State::PushCurrent(L);
  const Type* type = FindTypeArg(L, state, 1);
  if (type == nullptr || !type->is_enum) return 0;
  if (lua_isinteger(L, 2)) {
    const lua_Integer number = lua_tointeger(L, 2);
    if (number < INT32_MIN || number > INT32_MAX) return 0;
    const EnumValue* v = type->FindValue(static_cast<int32_t>(number));
    if (v == nullptr) return 0;
    lua_pushlstring(L, v->name.data(), v->name.size());
    return 1;
  }
  size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  const EnumValue* v = type->FindValue(std::string_view(name, size));
  if (v == nullptr) return 0;
  lua_pushinteger(L, v->number);
  return 1;
}

// defaults(type) -> the type's default table (made once and kept); defaults(type, t) sets it
// (nil forgets it) and returns the previous one.
int LDefaults(lua_State* L) {
  const bool set = lua_gettop(L) >= 2;
  State* state = State::PushCurrent(L);
  const int state_index = lua_gettop(L);
  const Type* type = CheckType(L, state, 1);
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  PushAux(L, state_index, "defaults");
  const int cache = lua_gettop(L);
  lua_pushlstring(L, type->name.data(), type->name.size());
  lua_rawget(L, cache);
  if (set) {
    lua_pushlstring(L, type->name.data(), type->name.size());
    lua_pushvalue(L, 2);
    lua_rawset(L, cache);
    return 1;
  }
  if (lua_istable(L, -1)) return 1;
  lua_pop(L, 1);
  PushDefaultsTable(L, type, state->options());
  lua_pushlstring(L, type->name.data(), type->name.size());
  lua_pushvalue(L, -2);
  lua_rawset(L, cache);
  return 1;
}

// hook(type [, function|nil]) / encode_hook(...): returns the hook set before.
int SetHook(lua_State* L, const char* which) {
  const bool set = lua_gettop(L) >= 2;
  State* state = State::PushCurrent(L);
  const int state_index = lua_gettop(L);
  const Type* type = CheckType(L, state, 1);
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  PushAux(L, state_index, which);
  const int hooks = lua_gettop(L);
  lua_pushlstring(L, type->name.data(), type->name.size());
  lua_rawget(L, hooks);
  if (set) {
    lua_pushlstring(L, type->name.data(), type->name.size());
    lua_pushvalue(L, 2);
    lua_rawset(L, hooks);
  }
  return 1;
}
int LHook(lua_State* L) {
  return SetHook(L, "decode_hooks");
}
int LEncodeHook(lua_State* L) {
  return SetHook(L, "encode_hooks");
}

// option(name) -> true when the option is known (and now set), false otherwise.
int LOption(lua_State* L) {
  const std::string_view name = luaL_checkstring(L, 1);
  State* state = State::Get(L);
  if (state == nullptr) return luaL_error(L, "out of memory");
  Options& o = state->options();
  struct Switch {
    const char* name;
    void (*apply)(Options&);
  };
  static const Switch kSwitches[] = {
      {"enum_as_name", [](Options& o) { o.enum_as_name = true; }},
      {"enum_as_value", [](Options& o) { o.enum_as_name = false; }},
      {"int64_as_number", [](Options& o) { o.int64 = Int64Mode::kNumber; }},
      {"int64_as_string", [](Options& o) { o.int64 = Int64Mode::kString; }},
      {"int64_as_hexstring", [](Options& o) { o.int64 = Int64Mode::kHexString; }},
      {"auto_default_values", [](Options& o) { o.defaults = DefaultsMode::kAuto; }},
      {"use_default_values", [](Options& o) { o.defaults = DefaultsMode::kUse; }},
      {"no_default_values", [](Options& o) { o.defaults = DefaultsMode::kNone; }},
      {"use_default_metatable", [](Options& o) { o.default_metatable = true; }},
      {"no_default_metatable", [](Options& o) { o.default_metatable = false; }},
      {"decode_default_array", [](Options& o) { o.decode_default_array = true; }},
      {"no_decode_default_array", [](Options& o) { o.decode_default_array = false; }},
      {"decode_default_message", [](Options& o) { o.decode_default_message = true; }},
      {"no_decode_default_message", [](Options& o) { o.decode_default_message = false; }},
      {"encode_default_values", [](Options& o) { o.encode_default_values = true; }},
      {"no_encode_default_values", [](Options& o) { o.encode_default_values = false; }},
      {"encode_order", [](Options& o) { o.encode_order = true; }},
      {"no_encode_order", [](Options& o) { o.encode_order = false; }},
      {"enable_hooks", [](Options& o) { o.decode_hooks = true; }},
      {"disable_hooks", [](Options& o) { o.decode_hooks = false; }},
      {"enable_enchooks", [](Options& o) { o.encode_hooks = true; }},
      {"disable_enchooks", [](Options& o) { o.encode_hooks = false; }},
  };
  for (const Switch& s : kSwitches) {
    if (name == s.name) {
      s.apply(o);
      lua_pushboolean(L, 1);
      return 1;
    }
  }
  lua_pushboolean(L, 0);
  return 1;
}

// state() -> the current registry; state(nil) starts an empty one; state(s) switches to s.
// Both return the registry that was current before.
int LState(lua_State* L) {
  const bool set = lua_gettop(L) >= 1;
  if (set && !lua_isnil(L, 1)) luaL_checkudata(L, 1, State::kTypeName);
  lua_settop(L, 1);
  State::PushCurrent(L);
  if (!set) return 1;
  if (lua_isnil(L, 1)) {
    if (Box<State>::PushWithValues(L, State::kTypeName, State::kUserValues) == nullptr) {
      return luaL_error(L, "out of memory");
    }
    lua_replace(L, 1);
  }
  State::SetCurrent(L, 1);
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
      {"load", LLoad},
      {"loadfile", LLoadFile},
      {"encode", LEncode},
      {"decode", LDecode},
      {"clear", LClear},
      {"type", LType},
      {"types", LTypes},
      {"field", LField},
      {"fields", LFields},
      {"enum", LEnum},
      {"defaults", LDefaults},
      {"hook", LHook},
      {"encode_hook", LEncodeHook},
      {"option", LOption},
      {"state", LState},
      {"fromhex", LFromHex},
      {nullptr, nullptr},
  };
  State::PushCurrent(L);
  lua_pop(L, 1);
  luaL_newlib(L, kFunctions);
  OpenBufferFunctions(L, lua_gettop(L));
  return 1;
}
