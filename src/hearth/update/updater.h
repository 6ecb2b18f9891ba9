#pragma once
// What the update controller reports to while it works (the update window implements it):
// calls come in this order over an update: OnStart, then any number of OnMessage, OnProgress
// (0..1) and OnVersion, and OnClear when local update data are cleared. Main thread only.

#include <string>

namespace hearth {

class IUpdater {
 public:
  virtual ~IUpdater() = default;
  virtual void OnStart() = 0;
  virtual void OnMessage(const std::string& msg) = 0;
  virtual void OnProgress(float progress) = 0;
  virtual void OnVersion(const std::string& ver) = 0;
  virtual void OnClear() = 0;
};

}  // namespace hearth
