#pragma once
// A table of exposed names, reached from a global: State::Namespace("hearth") gives the table
// `hearth` that holds every class of the system, State::Namespace("kiln") the engine's own
// types; nested paths ("hearth.UI") are created table by table. Names are set raw, so a
// namespace can hold classes, enums (tables of integers), functions and plain values.
// Machine thread only.

#include <initializer_list>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>

#include "kiln/lua/class.h"

namespace kiln::lua {

class Namespace {
 public:
  Namespace(lua_State* L, TableRef table, std::string path)
      : L_(L), table_(std::move(table)), path_(std::move(path)) {}

  template <class T>
  ClassBuilder<T> Class(const std::string& name) {
    detail::ClassInfo& cls = detail::RegisterClass(L_, table_, typeid(T), name, Join(name));
    return ClassBuilder<T>(L_, cls);
  }

  // A nested namespace table, created when missing.
  [[nodiscard]] Namespace Child(const std::string& name) const;

  template <class E>
  Namespace& Enum(const std::string& name,
                  std::initializer_list<std::pair<const char*, E>> values) {
    return Enum(name, std::span<const std::pair<const char*, E>>(values.begin(), values.size()));
  }
  template <class E, std::size_t N>
  Namespace& Enum(const std::string& name, std::span<const std::pair<const char*, E>, N> values) {
    lua_State* L = table_.Thread();
    detail::Reserve(L, 4);
    StackCheck check(L);
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
      Stack<E>::Push(L, value);
      lua_setfield(L, -2, key);
    }
    Ref enumTable = Ref::Pop(L);
    table_.Push(L);
    enumTable.Push(L);
    detail::RawSetField(L, -2, name);
    lua_pop(L, 1);
    return *this;
  }

  template <class F>
  Namespace& Function(const std::string& name, F f) {
    lua_State* L = table_.Thread();
    detail::Reserve(L, 3);
    StackCheck check(L);
    table_.Push(L);
    PushFunction(L, std::move(f), Join(name));
    detail::RawSetField(L, -2, name);
    lua_pop(L, 1);
    return *this;
  }

  Namespace& Set(const std::string& name, const Value& value);

  [[nodiscard]] const TableRef& table() const { return table_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string Join(const std::string& name) const {
    return path_.empty() ? name : path_ + "." + name;
  }

  lua_State* L_;
  TableRef table_;
  std::string path_;
};

}  // namespace kiln::lua
