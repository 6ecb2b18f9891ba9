#pragma once
// The untyped half of class registration: class tables, instance metatables and the
// metamethods behind member access. Methods are found without native code: static ones are
// plain fields of the class table, instance ones fields of a per-class lookup table that is
// the instance metatable's __index, or (once the class has properties) the upvalue of an
// __index closure that finds a property's getter in the same table. Error texts (also in
// docs/lua-binding.md):
//   "'Foo' has no member 'Bar'"       reading or writing a member that is not registered
//   "'Foo.Bar' is read-only"          assigning a read-only property or an instance method
//   "'Foo' has no constructor"        Foo() or Foo.new() on a class without one
//   "attempt to use a destroyed 'Foo'" touching an engine object after its destruction
// Machine thread only.

#include <string>
#include <string_view>
#include <typeindex>

#include "kiln/lua/core.h"
#include "kiln/lua/ref.h"

namespace kiln::lua::detail {

// Creates `parent[name]` (the class table) and the class's instance metatable.
ClassInfo& RegisterClass(lua_State* L, const TableRef& parent, std::type_index type,
                         std::string name, std::string path);

// Makes `base` the base class of `cls`: its members become reachable from `cls`.
void SetBase(lua_State* L, ClassInfo& cls, const ClassInfo& base, void* (*toBase)(void*));

// Adds the function on top of the stack (popped) as a method, or a property.
void AddMethod(lua_State* L, ClassInfo& cls, const std::string& name, bool isStatic);
void AddProperty(lua_State* L, ClassInfo& cls, const std::string& name, Accessor get, Accessor set,
                 bool isStatic);

// Replaces the metamethod `event` ("__eq", ...) of the instance metatable of `cls`. Classes
// registered later with `cls` as their base keep their own.
void SetInstanceMetamethod(lua_State* L, ClassInfo& cls, const char* event, lua_CFunction fn);

// The class registered under `name` ("Text") or path ("kiln.Text"), null when none is. A name
// several namespaces use answers the class under `preferred` ("kiln"), else the first by path.
const ClassInfo* FindClass(lua_State* L, std::string_view nameOrPath,
                           std::string_view preferred = {});

// True when `cls` is `base` or derives from it.
bool DerivesFrom(const ClassInfo& cls, const ClassInfo& base);

// Records a Lua-owned engine object (the userdata on top) in the object cache.
void CacheObject(lua_State* L, kiln::Object* object);

}  // namespace kiln::lua::detail
