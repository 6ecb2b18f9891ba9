#pragma once
// The switch of the screen blur: `ShowBlur(isShow, isReset)` sets `canShot` (class-level, in
// the current runtime) to `isShow`; the UI camera's next frame blurs the screen while it is on
// and clears it. `isReset` has no effect; `blurObj` is kept for the scripts. Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace hearth {

class BlurImg : public kiln::Component {
 public:
  static bool& canShot();
  kiln::Weak<kiln::GameObject> blurObj;

  void ShowBlur(bool isShow, bool isReset);
};

}  // namespace hearth
