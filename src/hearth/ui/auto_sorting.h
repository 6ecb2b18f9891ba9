#pragma once
// Keeps the renderers inside a UI (meshes, effects) in step with the canvas they sit in: in
// its first frame after being enabled, when a canvas lies above it, every renderer below it
// (inactive ones too) moves to canvas order + its own order + `offset` − `oldOrder`, and
// `oldOrder` becomes the canvas order; then it switches itself off. Each re-enabling applies
// the shift again. Main thread only.

#include "kiln/core/component.h"

namespace hearth {

class AutoSorting : public kiln::Component {
 public:
  int offset = 1;
  int oldOrder = 0;

 protected:
  void Update() override;
};

}  // namespace hearth
