/*
 * Words the errors for bad arguments; number 0 stands for the object a method was called on.
 */
#include "kiln/lua/bind.h"

namespace kiln::lua::detail {

std::string ArgMessage(int argNo, std::string_view name, std::string_view problem) {
  if (argNo == 0) return "bad self to '" + std::string(name) + "' (" + std::string(problem) + ")";
  return "bad argument #" + std::to_string(argNo) + " to '" + std::string(name) + "' (" +
         std::string(problem) + ")";
}

}  // namespace kiln::lua::detail
