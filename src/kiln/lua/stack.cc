/*
 * Moves objects between C++ and the Lua stack and words the errors when that fails. Reading goes
 * from a userdata to its Box, then to the live object, then to a pointer of the wanted class.
 * Pushing prefers the object's registered dynamic class and reuses a matching cached userdata, so
 * repeated pushes give the same Lua value.
 */
#include "kiln/lua/stack.h"

#include "kiln/lua/protect.h"
#include "kiln/lua/registry_keys.h"

namespace kiln::lua::detail {

std::string TypeNameAt(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNONE) return "no value";
  if (luaL_getmetafield(L, index, "__name") != LUA_TNIL) {
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "userdata";
    lua_pop(L, 1);
    return name;
  }
  return luaL_typename(L, index);
}

void ThrowBad(lua_State* L, int index, std::string_view expected) {
  throw BadValue(std::string(expected) + " expected, got " + TypeNameAt(L, index));
}

void ThrowStackOverflow() {
  throw ScriptError("stack overflow (too many values)");
}

const ClassInfo& ClassOf(lua_State* L, const std::type_info& type) {
  if (const ClassInfo* cls = GetCore(L)->Find(type)) return *cls;
  throw std::logic_error(std::string("class not registered with the Lua machine: ") + type.name());
}

Box* ToBox(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  // Userdata from other libraries lacks the marker, and casting it to Box would misread its
  // memory.
  bool ours = lua_rawgetp(L, -1, &kBoxMarker) == LUA_TBOOLEAN;
  lua_pop(L, 2);
  return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

void* ToObject(lua_State* L, int index, const ClassInfo& target) {
  // Nil and a missing argument both read as a null pointer, while a wrong type throws.
  if (lua_isnoneornil(L, index)) return nullptr;
  Box* box = ToBox(L, index);
  if (!box) ThrowBad(L, index, target.name);
  void* p = box->get();
  // Tested before the class, so a destroyed object of the wrong class is reported as destroyed.
  if (!p) throw std::runtime_error("attempt to use a destroyed '" + box->cls->name + "'");
  void* cast = box->cls->CastTo(p, &target);
  if (!cast) ThrowBad(L, index, target.name);
  return cast;
}

void SetClassMetatable(lua_State* L, const ClassInfo& cls) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
  lua_setmetatable(L, -2);
}

void PushEngineObject(lua_State* L, const ClassInfo& staticClass, kiln::Object* object, void* p) {
  Reserve(L, 4);
  const ClassInfo* cls = &staticClass;
  if (const ClassInfo* dynamic = GetCore(L)->Find(typeid(*object));
      dynamic && dynamic != cls && dynamic->fromObject) {
    if (void* dp = dynamic->fromObject(object)) {
      cls = dynamic;
      p = dp;
    }
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectCache);
  if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
    Box* box = ToBox(L, -1);
    // The entry may belong to a destroyed object whose address was reused; its box then answers
    // null, fails the comparison and is replaced below.
    if (box && box->cls == cls && box->get() == p) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
  new (memory) ObjectBox(cls, object, p);
  // From here on ToBox takes this memory for a Box, so the box must already be constructed.
  SetClassMetatable(L, *cls);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

}  // namespace kiln::lua::detail
