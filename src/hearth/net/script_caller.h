#pragma once
// The seam through which the network pump calls the scripts: a function found by its dotted
// path in the global table, called with an argument array. The script host implements it; a
// failing call (a missing function included) throws an exception whose what() is the script
// error text. Main thread only.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace hearth {

// nil, an integer, or a string of bytes (viewed only for the duration of the call).
using ScriptArg = std::variant<std::monostate, std::int64_t, std::string_view>;

class ScriptCaller {
 public:
  virtual ~ScriptCaller() = default;
  virtual void CallFunction(std::string_view name, std::span<const ScriptArg> args) = 0;
};

}  // namespace hearth
