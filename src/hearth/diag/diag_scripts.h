#pragma once
// What the diagnostics need of the script host, handed in by whoever adds them: whether the
// machine is ready, running a chunk and calling a script function with one text. Main thread.

#include <string>

namespace hearth {

class DiagScripts {
 public:
  virtual ~DiagScripts() = default;
  [[nodiscard]] virtual bool isLoad() const = 0;
  // Both throw when the script fails or is missing.
  virtual void DoString(const std::string& chunk, const std::string& chunkName) = 0;
  virtual void CallFunction(const std::string& funcName, const std::string& arg) = 0;
};

}  // namespace hearth
