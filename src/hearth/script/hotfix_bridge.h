#pragma once
// Configuration the build carries for the binding layer's hot-fix: the table of script-side
// replacement delegates (indexed by method number, state of the current runtime), the marks
// that select types and delegate types for the hot-fix with their options, and the list of
// native interfaces scripts may implement (the enumerator, so scripts can hand the engine
// routines that run across frames). Nothing else in the system reads the table.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kiln/lua/value.h"

namespace hearth {

enum class IToolsFlag : std::uint32_t {
  Stateless = 0,
  Stateful = 1,
  ValueTypeBoxing = 2,
  IgnoreProperty = 4,
  IgnoreNotPublic = 8,
  Inline = 16,
  IntKey = 32,
  AdaptByDelegate = 64,
  IgnoreCompilerGenerated = 128,
  NoBaseProxy = 256,
};

constexpr IToolsFlag operator|(IToolsFlag a, IToolsFlag b) {
  return static_cast<IToolsFlag>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool HasFlag(IToolsFlag set, IToolsFlag bit) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bit)) != 0;
}

// Marks a type for the hot-fix, with its options.
class IToolsAttribute {
 public:
  constexpr explicit IToolsAttribute(IToolsFlag e = IToolsFlag::Stateless) : flag_(e) {}
  [[nodiscard]] constexpr IToolsFlag Flag() const { return flag_; }

 private:
  IToolsFlag flag_;
};

// Marks a delegate type used by the hot-fix.
struct IToolsDelegateAttribute {};

struct IToolsDelegateState {
  std::vector<kiln::lua::Value> table;
};

class IToolsDelegateBridge {
 public:
  // True when idx is inside the table and its entry is set.
  [[nodiscard]] static bool Flag(std::int64_t idx);
  // The entry (nil when unset or outside the table).
  [[nodiscard]] static kiln::lua::Value Get(std::int64_t idx);
  // Grows the table to idx + 1 entries when needed (entries kept), then stores the entry.
  // A negative idx throws std::out_of_range.
  static void Set(std::int64_t idx, kiln::lua::Value val);
  [[nodiscard]] static std::size_t size();
};

class AdditionalBridge {
 public:
  // The interface types bridged to script implementations.
  [[nodiscard]] static std::span<const std::string_view> bridge();
};

}  // namespace hearth
