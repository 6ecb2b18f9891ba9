// The "pb" Lua module: schema loading and lookups, encode/decode, hooks, options, registry
// switching and hex helpers. Every function here is a plain frame: C++ work happens in helpers
// that report through Lua-owned storage, and Lua errors are raised only afterwards.

#include <algorithm>
#include <cerrno>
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
  if (o.container_metatables) {
    PushAux(L, index, "containers");
    lua_getfield(L, -1, "*array");
    tables->list_meta = lua_gettop(L);
    lua_getfield(L, -2, "*map");
    tables->map_meta = lua_gettop(L);
  }
  return state;
}

// The type named by argument `arg`; raises "bad argument #arg to 'function' (...)" otherwise,
// as `what` ("type 'X' does not exists" or "type not found") says.
const Type* CheckType(lua_State* L, State* state, int arg, const char* function,
                      bool not_found = false) {
  size_t size = 0;
  const char* name = luaL_checklstring(L, arg, &size);
  const Type* type = state->Find(std::string_view(name, size));
  if (type == nullptr) {
    luaL_where(L, 1);
    if (not_found) {
      lua_pushfstring(L, "bad argument #%d to '%s' (type not found)", arg, function);
    } else {
      lua_pushfstring(L, "bad argument #%d to '%s' (type '%s' does not exists)", arg, function,
                      name);
    }
    lua_concat(L, 2);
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
  bool where = false;              // the error wants the caller's location in front
  bool root_hook = true;           // false for pb.unpack: hooks run for nested messages only
  const char* function = nullptr;  // the module function its errors name

  void Finish() {
    if (cached != nullptr) {
      cached->in_use = false;
      cached->bare_error = false;
      cached->error.clear();
      cached->out.Clear();
    }
    if (state != nullptr) --state->busy;
  }
};

// The registry's reusable scratch, or a new one on the stack when that one is in use by an
// outer call (a hook encoding or decoding) or cannot be made.
Scratch* TakeScratch(lua_State* L, State* state, Job* job) {
  Scratch* s = state->cached_scratch();
  if (s == nullptr || s->in_use) {
    s = ScratchBox::Push(L, kScratchType);
    if (s == nullptr) luaL_error(L, "out of memory");
    return s;
  }
  s->in_use = true;
  job->cached = s;
  return s;
}

// Raises the scratch's error with the caller's location; errors about the value given are
// "bad argument" errors of `wrap_arg` when it is not 0. Hook errors pass on unchanged.
int RaiseError(lua_State* L, Job* job, Scratch* s, int wrap_arg, const char* function) {
  if (s->bare_error) {
    if (s->error.empty()) {  // a hook's error
      lua_getfield(L, LUA_REGISTRYINDEX, kHookErrorKey);
      lua_pushnil(L);
      lua_setfield(L, LUA_REGISTRYINDEX, kHookErrorKey);
    } else {
      lua_pushlstring(L, s->error.data(), s->error.size());
    }
    return lua_error(L);
  }
  job->where = true;
  if (wrap_arg != 0) lua_pushfstring(L, "bad argument #%d to '%s' (", wrap_arg, function);
  lua_pushlstring(L, s->error.data(), s->error.size());
  if (wrap_arg != 0) lua_pushliteral(L, ")");
  lua_concat(L, wrap_arg != 0 ? 3 : 1);
  return lua_error(L);
}

// Runs `worker` under a protected call with the job and the stack values first..first+n-1, then
// gives the job's scratch and registry back and passes the result or the error on.
int RunProtected(lua_State* L, lua_CFunction worker, const char* function, int n, int first = 1,
                 bool root_hook = true) {
  Job job;
  job.root_hook = root_hook;
  job.function = function;
  lua_pushcfunction(L, worker);
  lua_pushlightuserdata(L, &job);
  for (int i = first; i < first + n; ++i) lua_pushvalue(L, i);
  const int status = lua_pcall(L, n + 1, 1, 0);
  job.Finish();
  if (status != LUA_OK) {
    if (job.where) {  // the caller of the module function, now that the worker has returned
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return 1;
}

// The type argument of a worker (argument 2 of the worker, 1 of the script's call).
const Type* WorkerType(lua_State* L, State* state, const char* function) {
  size_t size = 0;
  const char* name = lua_tolstring(L, 2, &size);
  const Type* type = state->Find(std::string_view(name, size));
  if (type == nullptr) {
    static_cast<Job*>(lua_touserdata(L, 1))->where = true;
    lua_pushfstring(L, "bad argument #1 to '%s' (type '%s' does not exists)", function, name);
    lua_error(L);
  }
  return type;
}

// (job, type, table, buffer or nil)
int EncodeWorker(lua_State* L) {
  auto* job = static_cast<Job*>(lua_touserdata(L, 1));
  LuaTables tables;
  int state_index = 0;
  State* state = PushCodecState(L, &tables, &state_index);
  const Type* type = WorkerType(L, state, job->function);
  Scratch* s = TakeScratch(L, state, job);
  job->state = state;
  ++state->busy;
  if (!Encode(L, state, type, 3, tables, s)) return RaiseError(L, job, s, 2, job->function);
  if (lua_isnil(L, 4)) {
    lua_pushlstring(L, s->out.data(), s->out.size());
  } else {
    if (!AppendToBuffer(L, 4, s->out.data(), s->out.size())) luaL_error(L, "out of memory");
    lua_pushvalue(L, 4);
  }
  return 1;
}

// (job, type, bytes, table or nil)
int DecodeWorker(lua_State* L) {
  auto* job = static_cast<Job*>(lua_touserdata(L, 1));
  size_t length = 0;
  const char* bytes = ToBytes(L, 3, &length);
  LuaTables tables;
  int state_index = 0;
  State* state = PushCodecState(L, &tables, &state_index);
  const Type* type = WorkerType(L, state, job->function);
  Scratch* s = TakeScratch(L, state, job);
  job->state = state;
  ++state->busy;
  if (!Decode(L, state, type, bytes, length, lua_isnil(L, 4) ? 0 : 4, tables, s, job->root_hook)) {
    return RaiseError(L, job, s, 0, job->function);
  }
  return 1;
}

// encode(type, table [, buffer]) -> bytes, or the buffer the bytes were appended to
int LEncode(lua_State* L) {
  luaL_checkstring(L, 1);
  if (!lua_istable(L, 2) && lua_isnoneornil(L, 2)) luaL_typeerror(L, 2, "table");
  if (!lua_isnoneornil(L, 3) && !AppendToBuffer(L, 3, nullptr, 0)) {
    luaL_typeerror(L, 3, "pb.Buffer");
  }
  lua_settop(L, 3);
  return RunProtected(L, EncodeWorker, "encode", 3);
}

// decode(type [, data [, table]]) -> table (or what the type's hook returned); data is a
// string, pb.Buffer or pb.Slice.
int LDecode(lua_State* L) {
  luaL_checkstring(L, 1);
  size_t size = 0;
  if (lua_isnoneornil(L, 2)) {
    lua_settop(L, 3);
    lua_pushliteral(L, "");
    lua_replace(L, 2);
  } else if (ToBytes(L, 2, &size) == nullptr) {
    luaL_typeerror(L, 2, "string/buffer/slice");
  }
  if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  return RunProtected(L, DecodeWorker, "decode", 3);
}

// pack(type, [buffer,] v1, v2, ...) -> the message whose fields, in field-number order, have
// the values given (nil leaves one out); bytes, or the buffer appended to.
int LPackMessage(lua_State* L) {
  State* state = State::PushCurrent(L);
  lua_pop(L, 1);
  const Type* type = CheckType(L, state, 1, "pack");
  const bool buffer = AppendToBuffer(L, 2, nullptr, 0);
  const int first = buffer ? 3 : 2;
  const int top = lua_gettop(L);
  lua_createtable(L, 0, top - first + 1);
  const int t = lua_gettop(L);
  for (int i = first; i <= top && static_cast<size_t>(i - first) < type->by_number.size(); ++i) {
    if (lua_isnil(L, i)) continue;
    const Field& f = type->fields[type->by_number[static_cast<size_t>(i - first)]];
    lua_pushvalue(L, i);
    lua_setfield(L, t, f.name.c_str());
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, t);
  if (buffer) {
    lua_pushvalue(L, 2);
  } else {
    lua_pushnil(L);
  }
  return RunProtected(L, EncodeWorker, "pack", 3, t + 1);
}

// unpack(type, data) -> the message's field values in field-number order.
int LUnpackMessage(lua_State* L) {
  State* state = State::PushCurrent(L);
  lua_pop(L, 1);
  const Type* type = CheckType(L, state, 1, "unpack");
  size_t size = 0;
  if (ToBytes(L, 2, &size) == nullptr) luaL_typeerror(L, 2, "string/buffer/slice");
  lua_settop(L, 2);
  lua_pushnil(L);
  RunProtected(L, DecodeWorker, "unpack", 3, 1, false);
  const int t = lua_gettop(L);
  state = State::Get(L);
  type = state != nullptr ? state->Find(lua_tostring(L, 1)) : nullptr;  // hooks may clear it
  if (type == nullptr || !lua_istable(L, t)) return 0;
  const auto n = static_cast<int>(type->by_number.size());
  luaL_checkstack(L, n, "too many fields");
  for (int i = 0; i < n; ++i) {
    lua_getfield(L, t, type->fields[static_cast<size_t>(type->by_number[i])].name.c_str());
  }
  return n;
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
  const char* bytes = ToBytes(L, 1, &size);
  if (bytes == nullptr) luaL_typeerror(L, 1, "string/buffer/slice");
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
    const int error_number = errno;
    lua_pushnil(L);
    if (s != nullptr) {
      lua_pushlstring(L, s->error.data(), s->error.size());
    } else {
      lua_pushliteral(L, "out of memory");
    }
    lua_pushinteger(L, error_number);
    Box<FileScratch>::Dispose(L, 2);
    return 3;
  }
  size_t offset = 0;
  const bool ok = state->Load(s->bytes.data(), s->bytes.size(), &offset);
  Box<FileScratch>::Dispose(L, 2);
  lua_pushboolean(L, ok);
  lua_pushinteger(L, static_cast<lua_Integer>(offset) + 1);
  return 2;
}

// clear() forgets every type; clear(type [, field]) one type or one field. Returns nothing.
int LClear(lua_State* L) {
  State* state = CheckIdle(L);
  if (lua_isnoneornil(L, 1)) {
    state->ClearAll();
    return 0;
  }
  size_t size = 0;
  const char* name = luaL_checklstring(L, 1, &size);
  if (lua_isnoneornil(L, 2)) {
    (void)state->ClearType(std::string_view(name, size));
  } else {
    size_t field_size = 0;
    const char* field = luaL_checklstring(L, 2, &field_size);
    (void)state->ClearField(std::string_view(name, size), std::string_view(field, field_size));
  }
  return 0;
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

// The step after the name given (the first type for nil, nothing for an unknown name); the
// position kept in the closure makes the usual loop linear.
int TypesNext(lua_State* L) {
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  if (lua_isnoneornil(L, 2)) {
    i = 0;
  } else if (lua_rawgeti(L, lua_upvalueindex(1), i - 2) != LUA_TSTRING ||
             lua_rawequal(L, -1, 2) == 0) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, lua_upvalueindex(1)));
    for (i = 0; i < n; i += 3) {
      lua_rawgeti(L, lua_upvalueindex(1), i + 1);
      const bool same = lua_rawequal(L, -1, 2) != 0;
      lua_pop(L, 1);
      if (same) break;
    }
    if (i >= n) return 0;
    i += 3;
  }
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
  static const char* const kNames[] = {"<unknown>", "double",   "float",   "int64",  "uint64",
                                       "int32",     "fixed64",  "fixed32", "bool",   "string",
                                       "group",     "message",  "bytes",   "uint32", "enum",
                                       "sfixed32",  "sfixed64", "sint32",  "sint64"};
  return k <= kSInt64 ? kNames[k] : "?";
}

// name, number, type, default text, label [, oneof name, oneof index (0-based)]
int PushFieldInfo(lua_State* L, const Type* owner, const Field& f) {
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
    lua_pushlstring(L, f.default_text.data(), f.default_text.size());
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, f.packed ? "packed" : f.repeated ? "repeated" : "optional");
  if (f.oneof >= 0) {
    const std::string& oneof = owner->oneofs[f.oneof];
    lua_pushlstring(L, oneof.data(), oneof.size());
    lua_pushinteger(L, f.oneof);
    return 7;
  }
  return 5;
}

// An enum value as a field: name, number, the enum's name, no default, "optional".
int PushValueInfo(lua_State* L, const Type* owner, const EnumValue& v) {
  lua_pushlstring(L, v.name.data(), v.name.size());
  lua_pushinteger(L, v.number);
  PushTypeName(L, owner->name);
  lua_pushnil(L);
  lua_pushliteral(L, "optional");
  return 5;
}

// field(type, name or number) -> the field's information; for enums, the value's.
int LField(lua_State* L) {
  State* state = State::PushCurrent(L);
  const Type* type = FindTypeArg(L, state, 1);
  if (type == nullptr) return 0;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const lua_Integer number = luaL_checkinteger(L, 2);
    if (number < INT32_MIN || number > INT32_MAX) return 0;
    if (type->is_enum) {
      const EnumValue* v = type->FindValue(static_cast<int32_t>(number));
      return v != nullptr ? PushValueInfo(L, type, *v) : 0;
    }
    const Field* f = type->FindField(static_cast<int32_t>(number));
    return f != nullptr ? PushFieldInfo(L, type, *f) : 0;
  }
  size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  if (type->is_enum) {
    const EnumValue* v = type->FindValue(std::string_view(name, size));
    return v != nullptr ? PushValueInfo(L, type, *v) : 0;
  }
  const Field* f = type->FindField(std::string_view(name, size));
  return f != nullptr ? PushFieldInfo(L, type, *f) : 0;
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
  if (type->is_enum) return PushValueInfo(L, type, type->values[i]);
  return PushFieldInfo(L, type, type->fields[i]);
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
  if (v == nullptr && lua_stringtonumber(L, name) != 0 && lua_isinteger(L, -1)) {
    // A numeric string names the value of that number, and answers with the number.
    const lua_Integer number = lua_tointeger(L, -1);
    if (number >= INT32_MIN && number <= INT32_MAX) {
      v = type->FindValue(static_cast<int32_t>(number));
    }
  }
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
  const std::string_view name = luaL_checkstring(L, 1);
  if (name == "*map" || name == "*array" || name == "*arr") {
    // The metatables given to decoded maps and lists.
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    PushAux(L, state_index, "containers");
    const char* key = name == "*map" ? "*map" : "*array";
    lua_getfield(L, -1, key);
    if (set) {
      lua_pushvalue(L, 2);
      lua_setfield(L, -3, key);
      bool any = lua_getfield(L, -2, "*map") != LUA_TNIL;
      any = lua_getfield(L, -3, "*array") != LUA_TNIL || any;
      lua_pop(L, 2);
      state->options().container_metatables = any;
    }
    return 1;
  }
  const Type* type = CheckType(L, state, 1, "defaults", true);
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
  const Type* type = CheckType(L, state, 1, which[0] == 'd' ? "hook" : "encode_hook", true);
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

// option(name) sets a codec option; an unknown name raises.
int LOption(lua_State* L) {
  const std::string_view name = luaL_checkstring(L, 1);
  State* state = State::Get(L);
  if (state == nullptr) return luaL_error(L, "out of memory");
  Options& o = state->options();
  struct Switch {
    const char* name;
    void (*apply)(Options&);
  };
  // The four default-value modes are one setting: choosing one replaces the one before.
  static const Switch kSwitches[] = {
      {"enum_as_name", [](Options& o) { o.enum_as_name = true; }},
      {"enum_as_value", [](Options& o) { o.enum_as_name = false; }},
      {"int64_as_number", [](Options& o) { o.int64 = Int64Mode::kNumber; }},
      {"int64_as_string", [](Options& o) { o.int64 = Int64Mode::kString; }},
      {"int64_as_hexstring", [](Options& o) { o.int64 = Int64Mode::kHexString; }},
      {"auto_default_values",
       [](Options& o) {
         o.defaults = DefaultsMode::kAuto;
         o.default_metatable = false;
       }},
      {"use_default_values",
       [](Options& o) {
         o.defaults = DefaultsMode::kUse;
         o.default_metatable = false;
       }},
      {"no_default_values",
       [](Options& o) {
         o.defaults = DefaultsMode::kNone;
         o.default_metatable = false;
       }},
      {"use_default_metatable",
       [](Options& o) {
         o.defaults = DefaultsMode::kMetatable;
         o.default_metatable = true;
       }},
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
      return 0;
    }
  }
  return luaL_argerror(L, 1, lua_pushfstring(L, "invalid option '%s'", lua_tostring(L, 1)));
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

// fromhex(text) -> bytes: pairs of hex digits, white space between them ignored, up to the
// first other character; an odd digit at the end is dropped.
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
    if (digit < 0) break;
    if (high < 0) {
      high = digit;
    } else {
      luaL_addchar(&b, static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// The format characters of pb.pack-style formats by type name, and back.
struct TypeFormat {
  const char* name;
  char format;
  int code;  // the field type number, 0 for wire types
};
constexpr TypeFormat kTypeFormats[] = {
    {"double", 'F', kDouble},     {"float", 'f', kFloat},     {"int64", 'I', kInt64},
    {"uint64", 'U', kUInt64},     {"int32", 'i', kInt32},     {"fixed64", 'X', kFixed64},
    {"fixed32", 'x', kFixed32},   {"bool", 'b', kBool},       {"string", 't', kString},
    {"group", 'g', kGroup},       {"message", 'S', kMessage}, {"bytes", 's', kBytes},
    {"uint32", 'u', kUInt32},     {"enum", 'v', kEnum},       {"sfixed32", 'y', kSFixed32},
    {"sfixed64", 'Y', kSFixed64}, {"sint32", 'j', kSInt32},   {"sint64", 'J', kSInt64},
};
constexpr TypeFormat kWireFormats[] = {
    {"varint", 'v', 0}, {"64bit", 'q', 1}, {"bytes", 's', 2},
    {"gstart", '!', 3}, {"gend", '!', 4},  {"32bit", 'd', 5},
};

// typefmt(c) -> the type name of a format char; typefmt(name) -> the format char of a type or
// wire type name ("message" for a loaded message type); '!' otherwise. Second: the type code.
int LTypeFmt(lua_State* L) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 1, &size);
  const std::string_view name(text, size);
  if (size == 1) {
    for (const TypeFormat& t : kTypeFormats) {
      if (t.format == text[0] && t.code != kBytes) {
        lua_pushstring(L, t.name);
        lua_pushinteger(L, t.code);
        return 2;
      }
    }
  }
  for (const TypeFormat& t : kTypeFormats) {
    if (name == t.name) {
      lua_pushlstring(L, &t.format, 1);
      lua_pushinteger(L, t.code);
      return 2;
    }
  }
  for (const TypeFormat& t : kWireFormats) {
    if (name == t.name) {
      lua_pushlstring(L, &t.format, 1);
      lua_pushinteger(L, -1);
      return 2;
    }
  }
  State* state = State::PushCurrent(L);
  const Type* type = state->Find(name);
  if (type != nullptr && !type->is_enum) {
    lua_pushliteral(L, "message");
    lua_pushinteger(L, kMessage);
    return 2;
  }
  lua_pushliteral(L, "!");
  lua_pushinteger(L, -1);
  return 2;
}

// state:setdefault(): makes the state the current one.
int LStateSetDefault(lua_State* L) {
  luaL_checkudata(L, 1, State::kTypeName);
  State::SetCurrent(L, 1);
  return 0;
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
      {"typefmt", LTypeFmt},
      {"pack", LPackMessage},
      {"unpack", LUnpackMessage},
      {nullptr, nullptr},
  };
  State::PushCurrent(L);
  lua_pop(L, 1);
  kiln::luamod::Box<State>::PushMetatable(L, State::kTypeName);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, LStateSetDefault);
  lua_setfield(L, -2, "setdefault");
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  lua_createtable(L, 0, 24);
  OpenBufferFunctions(L, lua_gettop(L));
  luaL_setfuncs(L, kFunctions, 0);
  return 1;
}
