#pragma once
// The untyped half of class registration: class tables, instance metatables and the
// metamethods that dispatch member access by name. Error texts (also in docs/lua-binding.md):
//   "'Foo' has no member 'Bar'"       reading or writing a member that is not registered
//   "'Foo.Bar' is read-only"          assigning a read-only property or a method
//   "'Foo' has no constructor"        Foo() or Foo.new() on a class without one
//   "attempt to use a destroyed 'Foo'" touching an engine object after its destruction
// Machine thread only.

#include <string>
#include <typeindex>

#include "kiln/lua/core.h"
#include "kiln/lua/ref.h"

namespace kiln::lua::detail {

// Creates `parent[name]` (the class table) and the class's instance metatable.
ClassInfo& RegisterClass(lua_State* L, const TableRef& parent, std::type_index type,
                         std::string name, std::string path);

// Adds a method (the body is turned into a Lua function once) or a property.
void AddMethod(lua_State* L, ClassInfo& cls, const std::string& name, NativeFn body, bool isStatic);
void AddProperty(ClassInfo& cls, const std::string& name, NativeFn get, NativeFn set,
                 bool isStatic);

// Records a Lua-owned engine object (the userdata on top) in the object cache.
void CacheObject(lua_State* L, kiln::Object* object);

// The object at `index` as `T` for members: never null (throws "bad self" or destroyed).
void* Self(lua_State* L, int index, const ClassInfo& cls, std::string_view member);

}  // namespace kiln::lua::detail
