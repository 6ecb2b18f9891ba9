#pragma once
// The seam to the script host (the Lua machine and its loader): what the game manager needs
// to start it, know it is ready, run the main chunk and call named script functions. The
// script subsystem implements it and registers it on the application facade. Main thread only.

#include <string>

#include "hearth/diag/diag_scripts.h"
#include "kiln/core/routine.h"

namespace hearth {

class ScriptHost : public DiagScripts {
 public:
  // Starts the machine; the routine ends when the host is ready (or gave up).
  virtual kiln::Routine Start() = 0;
  // True once the machine and its script bundles are ready for calls.
  [[nodiscard]] bool isLoad() const override = 0;
  // Calls the global function at a dotted path with no arguments; throws when it is missing
  // or fails.
  virtual void CallFunction(const std::string& funcName) = 0;
  // The same with one text argument.
  void CallFunction(const std::string& funcName, const std::string& arg) override = 0;
  // Runs a chunk; throws when it fails.
  void DoString(const std::string& chunk, const std::string& chunkName) override = 0;
  // The binding layer's housekeeping, once per physics step.
  virtual void Tick() = 0;
};

}  // namespace hearth
