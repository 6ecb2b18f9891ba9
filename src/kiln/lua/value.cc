/*
 * Converts between Lua stack slots, handles and a C++ variant, and reads the variant back as a
 * chosen type. Values enter through AssignOther or FromRef, which sort tables and functions into
 * their own alternatives, and leave for the stack through PushOther. Readers that cannot represent
 * the held kind as their type throw ScriptError through Mismatch, while AsBool accepts every kind.
 */
#include "kiln/lua/value.h"

#include <cmath>
#include <cstdio>

#include "kiln/lua/script_error.h"

namespace kiln::lua {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Whole numbers get ".0" so they read as floats: 3.0 prints as "3" and becomes "3.0". Text with a
// point, exponent or letters, such as "1e+100" or "inf", stays as printed.
std::string FormatNumber(double d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, d);
  std::string s(buffer);
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

[[noreturn]] void Mismatch(const char* wanted, const Value& v) {
  throw ScriptError(std::string(wanted) + " expected, got " + std::string(v.TypeName()));
}

}  // namespace

Value Value::FromRef(Ref ref) {
  Value v;
  switch (ref.type()) {
    case LUA_TNONE:
    case LUA_TNIL:
      break;
    case LUA_TTABLE:
      v.v_ = TableRef(std::move(ref));
      break;
    case LUA_TFUNCTION:
      v.v_ = FunctionRef(std::move(ref));
      break;
    default:
      v.v_ = std::move(ref);
  }
  return v;
}

Value::Type Value::type() const {
  // The case numbers are positions in the alternative list of v_, so reordering or inserting an
  // alternative there means changing them here.
  switch (v_.index()) {
    case 0:
      return Type::Nil;
    case 1:
      return Type::Boolean;
    case 2:
      return Type::Integer;
    case 3:
      return Type::Number;
    case 4:
      return Type::String;
    case 5:
      return Type::Table;
    case 6:
      return Type::Function;
    default: {
      int t = std::get<Ref>(v_).type();
      return t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA ? Type::Userdata : Type::Other;
    }
  }
}

std::string_view Value::TypeName() const {
  switch (type()) {
    case Type::Nil:
      return "nil";
    case Type::Boolean:
      return "boolean";
    case Type::Integer:
    case Type::Number:
      return "number";
    case Type::String:
      return "string";
    case Type::Table:
      return "table";
    case Type::Function:
      return "function";
    case Type::Userdata:
      return "userdata";
    case Type::Other:
      return "thread";
  }
  return "?";
}

bool Value::AsBool() const {
  if (v_.index() == 0) return false;
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return true;
}

std::int64_t Value::AsInteger() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) {
    // The upper bound is exclusive because 2^63 is one past the largest int64, while -2^63 fits.
    // 2.0 gives 2, 2.5 fails the floor test, NaN equals nothing, and infinity passes the floor
    // test but fails the range, so the cast is defined whenever it is reached.
    if (std::floor(*d) == *d && *d >= -0x1p63 && *d < 0x1p63) return static_cast<std::int64_t>(*d);
    throw ScriptError("number has no integer representation");
  }
  Mismatch("integer", *this);
}

// Strings are not parsed: "12" throws here, though AsString does turn 12 into text.
double Value::AsNumber() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  Mismatch("number", *this);
}

std::string Value::AsString() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) return FormatNumber(*d);
  Mismatch("string", *this);
}

const TableRef& Value::AsTable() const {
  if (auto* t = std::get_if<TableRef>(&v_)) return *t;
  Mismatch("table", *this);
}

const FunctionRef& Value::AsFunction() const {
  if (auto* f = std::get_if<FunctionRef>(&v_)) return *f;
  Mismatch("function", *this);
}

const Ref& Value::AsRef() const {
  if (auto* t = std::get_if<TableRef>(&v_)) return *t;
  if (auto* f = std::get_if<FunctionRef>(&v_)) return *f;
  if (auto* r = std::get_if<Ref>(&v_)) return *r;
  Mismatch("handle", *this);
}

// The Ref lambda also takes TableRef and FunctionRef, which derive from Ref.
void Value::PushOther(lua_State* L) const {
  std::visit(
      Overloaded{[&](std::monostate) { lua_pushnil(L); }, [&](bool b) { lua_pushboolean(L, b); },
                 [&](std::int64_t i) { lua_pushinteger(L, i); },
                 [&](double d) { lua_pushnumber(L, d); },
                 [&](const std::string& s) { lua_pushlstring(L, s.data(), s.size()); },
                 [&](const Ref& r) { r.Push(L); }},
      v_);
}

void Value::AssignOther(lua_State* L, int index) {
  switch (const int type = lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      v_ = std::monostate{};
      return;
    case LUA_TBOOLEAN:
      v_ = static_cast<bool>(lua_toboolean(L, index));
      return;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) {
        v_ = static_cast<std::int64_t>(lua_tointeger(L, index));
      } else {
        v_ = static_cast<double>(lua_tonumber(L, index));
      }
      return;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      // Assigning into the held string can reuse its buffer, so repeated string results need not
      // allocate.
      if (auto* held = std::get_if<std::string>(&v_)) {
        held->assign(s, n);
      } else {
        v_ = std::string(s, n);
      }
      return;
    }
    default: {
      // Ref::Pop consumes the top slot, so a copy is pushed first and the caller's slot stays. The
      // type was read earlier because a negative index would name another slot after the push.
      lua_pushvalue(L, index);
      Ref r = Ref::Pop(L);
      if (type == LUA_TTABLE) {
        v_ = TableRef(std::move(r));
      } else if (type == LUA_TFUNCTION) {
        v_ = FunctionRef(std::move(r));
      } else {
        v_ = std::move(r);
      }
      return;
    }
  }
}

bool operator==(const Value& a, const Value& b) {
  if (a.v_.index() != b.v_.index()) {
    // Integer 1 equals number 1.0 here, while string "1" equals neither.
    if (a.IsNumber() && b.IsNumber()) return a.AsNumber() == b.AsNumber();
    return false;
  }
  return std::visit(
      [&](const auto& x) -> bool {
        using X = std::decay_t<decltype(x)>;
        // The indexes match by now, so get cannot throw.
        const X& y = std::get<X>(b.v_);
        if constexpr (std::is_base_of_v<Ref, X>) {
          return x.Same(y);
        } else {
          return x == y;
        }
      },
      a.v_);
}

}  // namespace kiln::lua
