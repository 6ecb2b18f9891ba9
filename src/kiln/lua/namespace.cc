/*
 * Opens nested name tables and stores values in them by raw access, so metamethods on a namespace
 * table do not run; an existing child table is reused rather than replaced.
 */
#include "kiln/lua/namespace.h"

namespace kiln::lua {

Namespace Namespace::Child(const std::string& name) const {
  lua_State* L = table_.Thread();
  detail::Reserve(L, 4);
  StackCheck check(L);
  table_.Push(L);
  detail::RawGetField(L, -1, name);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // The store consumes this duplicate, leaving the new table on top for the handle.
    lua_pushvalue(L, -1);
    detail::RawSetField(L, -3, name);
  } else if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    throw std::logic_error("'" + Join(name) + "' exists and is not a table");
  }
  TableRef child(Ref::Pop(L));
  lua_pop(L, 1);
  return Namespace(L_, std::move(child), Join(name));
}

Namespace& Namespace::Set(const std::string& name, const Value& value) {
  lua_State* L = table_.Thread();
  detail::Reserve(L, 3);
  StackCheck check(L);
  table_.Push(L);
  value.Push(L);
  detail::RawSetField(L, -2, name);
  lua_pop(L, 1);
  return *this;
}

}  // namespace kiln::lua
