#pragma once
// How C++ types cross the stack: Stack<T>::Push puts a T on the Lua stack, Stack<T>::Get reads
// one (throwing BadValue naming the expected type, never raising a Lua error). Built in: bool,
// integers, floating point, strings (byte strings), enums, Value, the handles, std::optional,
// std::vector (sequence tables), and every registered class: pointers to engine objects become
// userdata watching the object, other classes cross by value into userdata owned by Lua.
// Machine thread only.

#include <concepts>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "kiln/lua/core.h"
#include "kiln/lua/value.h"

namespace kiln::lua {

// A value of the wrong type: the text is "<expected> expected, got <actual>".
class BadValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Several values at once: as the last parameter of a native function it takes the remaining
// arguments; as a result it returns each item as a separate result.
struct Values {
  std::vector<Value> items;
};

namespace detail {

// The type name a script would see: a userdata's class name, else Lua's type name.
std::string TypeNameAt(lua_State* L, int index);
[[noreturn]] void ThrowBad(lua_State* L, int index, std::string_view expected);
[[noreturn]] void ThrowStackOverflow();
// Room for `slots` more values, or a ScriptError.
inline void Reserve(lua_State* L, int slots) {
  if (!lua_checkstack(L, slots)) ThrowStackOverflow();
}

const ClassInfo& ClassOf(lua_State* L, const std::type_info& type);
// The box at `index`, or null when the value is not one of ours.
Box* ToBox(lua_State* L, int index);
// The object at `index` as `target`, null for nil; throws on other values and destroyed objects.
void* ToObject(lua_State* L, int index, const ClassInfo& target);
// Pushes an engine object; reuses the userdata already made for it while that one lives.
void PushEngineObject(lua_State* L, const ClassInfo& staticClass, kiln::Object* object, void* p);
// Sets the class metatable of the new userdata on top.
void SetClassMetatable(lua_State* L, const ClassInfo& cls);

}  // namespace detail

// Registered classes by value (the primary template).
template <class T>
struct Stack {
  static constexpr bool kBound = true;
  static void Push(lua_State* L, T value) {
    static_assert(!std::is_base_of_v<kiln::Object, T>, "engine objects cross as pointers");
    const detail::ClassInfo& cls = detail::ClassOf(L, typeid(T));
    void* memory = lua_newuserdatauv(L, sizeof(detail::ValueBox<T>), 0);
    new (memory) detail::ValueBox<T>(&cls, std::move(value));
    detail::SetClassMetatable(L, cls);
  }
  static T Get(lua_State* L, int index) {
    void* p = detail::ToObject(L, index, detail::ClassOf(L, typeid(T)));
    if (!p) detail::ThrowBad(L, index, detail::ClassOf(L, typeid(T)).name);
    return *static_cast<T*>(p);
  }
};

template <class T>
concept BoundClass = requires {
  Stack<T>::kBound;
};

template <class T>
struct Stack<T*> {
  static void Push(lua_State* L, T* p) {
    static_assert(std::is_base_of_v<kiln::Object, T>,
                  "only engine objects (kiln::Object) cross as pointers; others cross by value");
    if (!p) return lua_pushnil(L);
    kiln::Object* object = const_cast<std::remove_const_t<T>*>(p);
    detail::PushEngineObject(L, detail::ClassOf(L, typeid(std::remove_const_t<T>)), object,
                             const_cast<std::remove_const_t<T>*>(p));
  }
  static T* Get(lua_State* L, int index) {
    return static_cast<T*>(
        detail::ToObject(L, index, detail::ClassOf(L, typeid(std::remove_const_t<T>))));
  }
};

template <class T>
struct Stack<kiln::Weak<T>> {
  static void Push(lua_State* L, const kiln::Weak<T>& w) { Stack<T*>::Push(L, w.get()); }
  static kiln::Weak<T> Get(lua_State* L, int index) {
    return kiln::Weak<T>(Stack<T*>::Get(L, index));
  }
};

template <>
struct Stack<bool> {
  static void Push(lua_State* L, bool b) { lua_pushboolean(L, b); }
  static bool Get(lua_State* L, int index) { return lua_toboolean(L, index); }
};

template <class I>
requires(std::integral<I> && !std::same_as<I, bool>) struct Stack<I> {
  static void Push(lua_State* L, I i) { lua_pushinteger(L, static_cast<lua_Integer>(i)); }
  static I Get(lua_State* L, int index) {
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, index, &ok);
    if (!ok) {
      if (lua_type(L, index) == LUA_TNUMBER) throw BadValue("number has no integer representation");
      detail::ThrowBad(L, index, "number");
    }
    if constexpr (sizeof(I) < sizeof(lua_Integer) || std::is_unsigned_v<I>) {
      if (v < static_cast<lua_Integer>(std::numeric_limits<I>::min()) ||
          (sizeof(I) < sizeof(lua_Integer) &&
           v > static_cast<lua_Integer>(std::numeric_limits<I>::max())))
        throw BadValue("number out of range");
    }
    return static_cast<I>(v);
  }
};

template <std::floating_point F>
struct Stack<F> {
  static void Push(lua_State* L, F f) { lua_pushnumber(L, static_cast<lua_Number>(f)); }
  static F Get(lua_State* L, int index) {
    int ok = 0;
    lua_Number v = lua_tonumberx(L, index, &ok);
    if (!ok) detail::ThrowBad(L, index, "number");
    return static_cast<F>(v);
  }
};

template <class E>
requires std::is_enum_v<E>
struct Stack<E> {
  using U = std::underlying_type_t<E>;
  static void Push(lua_State* L, E e) { Stack<U>::Push(L, static_cast<U>(e)); }
  static E Get(lua_State* L, int index) { return static_cast<E>(Stack<U>::Get(L, index)); }
};

template <>
struct Stack<std::string_view> {
  static void Push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
  // The view stays valid while the value stays on the stack.
  static std::string_view Get(lua_State* L, int index) {
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) detail::ThrowBad(L, index, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return {s, n};
  }
};

template <>
struct Stack<std::string> {
  static void Push(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
  static std::string Get(lua_State* L, int index) {
    return std::string(Stack<std::string_view>::Get(L, index));
  }
};

template <>
struct Stack<const char*> {
  static void Push(lua_State* L, const char* s) { lua_pushstring(L, s); }
};

template <>
struct Stack<Value> {
  static void Push(lua_State* L, const Value& v) { v.Push(L); }
  static Value Get(lua_State* L, int index) { return Value::FromStack(L, index); }
};

template <>
struct Stack<Values> {};

template <>
struct Stack<Ref> {
  static void Push(lua_State* L, const Ref& r) { r.Push(L); }
  static Ref Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) detail::ThrowBad(L, index, "value");
    lua_pushvalue(L, index);
    return Ref::Pop(L);
  }
};

template <>
struct Stack<TableRef> {
  static void Push(lua_State* L, const TableRef& r) { r.Push(L); }
  static TableRef Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) detail::ThrowBad(L, index, "table");
    lua_pushvalue(L, index);
    return TableRef(Ref::Pop(L));
  }
};

template <>
struct Stack<FunctionRef> {
  static void Push(lua_State* L, const FunctionRef& r) { r.Push(L); }
  static FunctionRef Get(lua_State* L, int index) {
    if (!lua_isfunction(L, index)) detail::ThrowBad(L, index, "function");
    lua_pushvalue(L, index);
    return FunctionRef(Ref::Pop(L));
  }
};

template <class T>
struct Stack<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& o) {
    if (o) {
      Stack<T>::Push(L, *o);
    } else {
      lua_pushnil(L);
    }
  }
  static std::optional<T> Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return std::nullopt;
    return Stack<T>::Get(L, index);
  }
};

template <class T>
struct Stack<std::vector<T>> {
  static void Push(lua_State* L, const std::vector<T>& items) {
    lua_createtable(L, static_cast<int>(items.size()), 0);
    detail::Reserve(L, 2);
    for (size_t i = 0; i < items.size(); ++i) {
      Stack<T>::Push(L, items[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static std::vector<T> Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) detail::ThrowBad(L, index, "table");
    index = lua_absindex(L, index);
    detail::Reserve(L, 2);
    std::vector<T> items;
    auto n = static_cast<lua_Integer>(lua_rawlen(L, index));
    items.reserve(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, index, i);
      try {
        items.push_back(Stack<T>::Get(L, -1));
      } catch (...) {
        lua_pop(L, 1);
        throw;
      }
      lua_pop(L, 1);
    }
    return items;
  }
};

}  // namespace kiln::lua
