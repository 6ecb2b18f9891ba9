#pragma once
// The one C++ error channel of the binding layer: a failed script call (or any failure of an
// operation on the machine) arrives as a ScriptError carrying the Lua message and, when the
// failure happened inside Lua, the traceback of the failing stack. Any thread; a plain value.

#include <stdexcept>
#include <string>

namespace kiln::lua {

class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(std::string message, std::string traceback = {})
      : std::runtime_error(message),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}

  const std::string& message() const { return message_; }
  // "stack traceback:\n\t..." as Lua writes it; empty when the failure was not inside Lua.
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace kiln::lua
