#pragma once

// Lua-owned storage for the C++ objects a module function needs while it calls the Lua API.
// Lua is built as C here: an error (even out of memory) longjmps past C++ frames without running
// their destructors. Anything with a destructor that must live across Lua calls is therefore
// placed in a box, a userdata whose __gc runs the destructor, so it is freed either way. The
// frames that call Lua hold only raw pointers and trivially destructible values.

#include <lua.hpp>
#include <new>
#include <utility>

namespace kiln::luamod {

template <class T>
class Box {
 public:
  // Pushes a new box holding T{args...}. Returns nullptr (the empty box still pushed) when T's
  // constructor throws; raises a Lua error only when Lua itself is out of memory. Call from a
  // frame that owns no C++ objects.
  template <class... Args>
  static T* Push(lua_State* L, const char* type_name, Args&&... args) {
    return PushWithValues(L, type_name, 0, std::forward<Args>(args)...);
  }
  // The same, with `user_values` Lua values attached to the box (lua_getiuservalue).
  template <class... Args>
  static T* PushWithValues(lua_State* L, const char* type_name, int user_values, Args&&... args) {
    static_assert(alignof(T) <= 8, "Lua userdata are only 8-byte aligned");
    auto* box = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), user_values));
    box->alive_ = false;
    PushMetatable(L, type_name);
    lua_setmetatable(L, -2);
    try {
      new (&box->storage_) T(std::forward<Args>(args)...);
    } catch (...) {
      return nullptr;
    }
    box->alive_ = true;
    return box->get();
  }

  // The box kept in the registry under `key` (not `type_name`, which names the metatable),
  // created (T{}) on first use: scratch reused across
  // calls. Nothing is left on the stack; raises when out of memory.
  static T* Cached(lua_State* L, const char* key, const char* type_name) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    T* object = Get(L, -1, type_name);
    lua_pop(L, 1);
    if (object != nullptr) return object;
    object = Push(L, type_name);
    if (object == nullptr) luaL_error(L, "out of memory");
    lua_setfield(L, LUA_REGISTRYINDEX, key);
    return object;
  }

  // Pushes the metatable of boxes of this type (with its __gc), creating it on first use, so a
  // module can add methods to it.
  static void PushMetatable(lua_State* L, const char* type_name) {
    if (luaL_newmetatable(L, type_name)) {
      lua_pushcfunction(L, &Box::Collect);
      lua_setfield(L, -2, "__gc");
    }
  }

  // The object of the box at `index`, or nullptr when it is not such a box or is disposed.
  static T* Get(lua_State* L, int index, const char* type_name) {
    auto* box = static_cast<Box*>(luaL_testudata(L, index, type_name));
    return box != nullptr && box->alive_ ? box->get() : nullptr;
  }

  // The object of a box known to be of this type (e.g. an upvalue the module made), or nullptr
  // when it is disposed.
  static T* Known(lua_State* L, int index) {
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    return box != nullptr && box->alive_ ? box->get() : nullptr;
  }

  // Destroys the object early, so memory does not wait for the collector.
  static void Dispose(lua_State* L, int index) {
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    if (box != nullptr && box->alive_) {
      box->alive_ = false;
      box->get()->~T();
    }
  }

 private:
  static int Collect(lua_State* L) {
    Dispose(L, 1);
    return 0;
  }
  T* get() { return std::launder(reinterpret_cast<T*>(&storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
  bool alive_;
};

}  // namespace kiln::luamod
