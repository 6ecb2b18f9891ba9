#pragma once
// Lifts the canvas on its object just above its surroundings, once: in its first frame after
// being enabled it gives that canvas the order of the nearest canvas above its parent (0 when
// there is none) plus `offset`, with sorting override on, then switches itself off.
// Main thread only.

#include "kiln/core/component.h"

namespace hearth {

class CanvasAdapt : public kiln::Component {
 public:
  int offset = 1;

 protected:
  void Update() override;
};

}  // namespace hearth
