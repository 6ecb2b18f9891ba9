#pragma once
// The network pump's way into the scripts, over LumoManager: a name beginning with
// "Network." is resolved as a path of the global table; any other name goes through
// LumoManager::CallFunction. A failure (no machine, a missing function, a script error)
// throws std::runtime_error carrying the message and the Lua traceback. Main thread only.

#include "hearth/net/script_caller.h"

namespace hearth {

class LumoScriptCaller : public ScriptCaller {
 public:
  void CallFunction(std::string_view name, std::span<const ScriptArg> args) override;
};

}  // namespace hearth
