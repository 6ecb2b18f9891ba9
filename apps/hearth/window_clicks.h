#pragma once
// Presses on buttons in a window run, until the UI's event system takes this over: a touch
// that begins and ends on the same interactable button clicks it. The button hit is the one
// of the topmost graphic under the point that takes ray casts (canvases in drawing order,
// objects after their parents), found on the button's object or above it. Main thread only.

#include "kiln/core/event.h"
#include "kiln/core/weak.h"

namespace kiln {
class Button;
class Engine;
}  // namespace kiln

namespace hearth::cli {

class WindowClicks {
 public:
  explicit WindowClicks(kiln::Engine& engine);

 private:
  void Pump();

  kiln::Engine& engine_;
  kiln::Weak<kiln::Button> pressed_;
  kiln::Subscription hook_;
};

}  // namespace hearth::cli
