#pragma once
// The platform's outside services for the current runtime: the Java bridge (none on Linux:
// every call fails) and the clipboard (in the process unless a window gives a real one).
// The client puts in what its platform has; tests put in recording ones. Main thread only.

#include <memory>

#include "kiln/platform/clipboard.h"
#include "kiln/platform/java_bridge.h"

namespace hearth {

struct PlatformServices {
  std::shared_ptr<kiln::JavaBridge> bridge = std::make_shared<kiln::NoJavaBridge>();
  std::shared_ptr<kiln::Clipboard> clipboard = std::make_shared<kiln::InProcessClipboard>();
};

// The current runtime's services, the defaults above on first use.
PlatformServices& Platform();

}  // namespace hearth
