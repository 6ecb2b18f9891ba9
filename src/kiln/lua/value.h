#pragma once
// One Lua value on the C++ side: nil, boolean, integer, number, (byte) string, or a handle on
// a table, a function or another collectable value (userdata, thread). Copies of handles take
// their own references. Machine thread only for handles; plain values are free-standing.
// Nil, booleans and numbers live in the value itself: making, copying, pushing and reading them
// never allocates or touches a reference, and integers (the common argument and result) cross
// the stack through inline paths.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kiln/lua/ref.h"

namespace kiln::lua {

class Value {
 public:
  enum class Type { Nil, Boolean, Integer, Number, String, Table, Function, Userdata, Other };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::floating_point F>
  Value(F f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(TableRef t) : v_(std::move(t)) {}
  Value(FunctionRef f) : v_(std::move(f)) {}
  // Any handle; tables and functions are recognised by their Lua type.
  static Value FromRef(Ref ref);

  [[nodiscard]] Type type() const;
  [[nodiscard]] bool IsNil() const { return type() == Type::Nil; }
  [[nodiscard]] bool IsNumber() const { return type() == Type::Integer || type() == Type::Number; }
  [[nodiscard]] bool IsString() const { return type() == Type::String; }
  [[nodiscard]] bool IsTable() const { return type() == Type::Table; }
  [[nodiscard]] bool IsFunction() const { return type() == Type::Function; }

  // Lua truthiness: only nil and false are false.
  [[nodiscard]] bool AsBool() const;
  // Integers, and numbers with an exact integer value; else ScriptError.
  [[nodiscard]] std::int64_t AsInteger() const;
  [[nodiscard]] double AsNumber() const;
  // Strings, and numbers written as Lua writes them; else ScriptError.
  [[nodiscard]] std::string AsString() const;
  [[nodiscard]] const TableRef& AsTable() const;
  [[nodiscard]] const FunctionRef& AsFunction() const;
  // The handle of a table, function, userdata or thread; else ScriptError.
  [[nodiscard]] const Ref& AsRef() const;
  // Lua's type name ("nil", "number", ...).
  [[nodiscard]] std::string_view TypeName() const;

  void Push(lua_State* L) const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) {
      lua_pushinteger(L, *i);
      return;
    }
    PushOther(L);
  }
  [[nodiscard]] static Value FromStack(lua_State* L, int index) {
    Value v;
    v.AssignFromStack(L, index);
    return v;
  }
  // Replaces this value by the one at `index` in place, so an array of results can be reused
  // from call to call.
  void AssignFromStack(lua_State* L, int index) {
    if (lua_isinteger(L, index)) {
      const auto i = static_cast<std::int64_t>(lua_tointegerx(L, index, nullptr));
      if (v_.index() < kOwnsNothing) {
        // The held value owns nothing, so the new one is made over it without the variant's
        // reset (a call through its visitor on every result).
        std::construct_at(&v_, std::in_place_index<2>, i);
      } else {
        v_ = i;
      }
      return;
    }
    AssignOther(L, index);
  }

  friend bool operator==(const Value& a, const Value& b);

 private:
  void PushOther(lua_State* L) const;
  void AssignOther(lua_State* L, int index);

  using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, TableRef,
                               FunctionRef, Ref>;
  // The alternatives before this index (nil, booleans, numbers) have trivial destructors.
  static constexpr std::size_t kOwnsNothing = 4;
  static_assert(std::is_trivially_destructible_v<std::variant_alternative_t<3, Variant>> &&
                !std::is_trivially_destructible_v<std::variant_alternative_t<4, Variant>>);

  Variant v_;
};

}  // namespace kiln::lua
