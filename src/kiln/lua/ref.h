#pragma once
// Handles on Lua values kept alive from C++: a registry reference with an explicit Release()
// that also happens on destruction. A handle holds only a weak link to its machine, so a
// handle released or destroyed after the State is gone does nothing, and using it throws a
// ScriptError instead of touching freed memory. Copying a handle takes a second reference.
// Machine thread only.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/lua/core.h"

namespace kiln::lua {

class Value;

class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other);
  Ref(Ref&& other) noexcept
      : core_(std::move(other.core_)), ref_(std::exchange(other.ref_, LUA_NOREF)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(core_, other.core_);
    std::swap(ref_, other.ref_);
    return *this;
  }
  ~Ref() { Release(); }

  // Drops the reference; harmless when already released or when the machine is gone.
  void Release() noexcept;
  // True while the handle holds a value and its machine is open.
  [[nodiscard]] bool valid() const { return ref_ != LUA_NOREF && Open() != nullptr; }
  explicit operator bool() const { return valid(); }

  // Pushes the value onto `L`, a thread of the same machine. Throws when invalid.
  void Push(lua_State* L) const;
  // Pops the top of `L` into a new handle.
  [[nodiscard]] static Ref Pop(lua_State* L);
  // The Lua type (LUA_TTABLE, ...), LUA_TNONE when invalid.
  [[nodiscard]] int type() const;
  // True when both handles hold the very same Lua value (raw equality).
  [[nodiscard]] bool Same(const Ref& other) const;
  // The thread to work on: the one running native code, else the main thread. Throws when
  // the machine is gone.
  [[nodiscard]] lua_State* Thread() const { return Require().current(); }

 protected:
  // The machine's core when it is open, else null.
  detail::Core* Open() const;
  // The core, or a ScriptError when the machine is gone.
  detail::Core& Require() const;

 private:
  std::weak_ptr<detail::Core> core_;
  int ref_ = LUA_NOREF;
};

// A table. Reads and writes honour metamethods, as plain script code would.
class TableRef : public Ref {
 public:
  TableRef() = default;
  explicit TableRef(Ref ref) : Ref(std::move(ref)) {}

  [[nodiscard]] Value Get(const Value& key) const;
  void Set(const Value& key, const Value& value) const;
  // True when the table answers a non-nil value for the key.
  [[nodiscard]] bool Has(const Value& key) const;
  // The raw border (#t without __len).
  [[nodiscard]] std::int64_t Length() const;
  // Every key and value, raw, in next() order.
  [[nodiscard]] std::vector<std::pair<Value, Value>> Pairs() const;
};

// A function (or any callable value).
class FunctionRef : public Ref {
 public:
  FunctionRef() = default;
  explicit FunctionRef(Ref ref) : Ref(std::move(ref)) {}

  // Calls with the arguments, returning every result. Script errors throw ScriptError.
  [[nodiscard]] std::vector<Value> Call(std::span<const Value> args) const;
  [[nodiscard]] std::vector<Value> Call(std::initializer_list<Value> args = {}) const;
};

}  // namespace kiln::lua
