#pragma once
// Named parents for pooled engine objects. All roots hang under one inactive, persistent scene
// object "_PoolRootObj", so whatever is parked under a root is inactive too. The table of
// roots is class-level state in the current runtime, rebuilt when "_PoolRootObj" is gone.
// Main thread only; needs a runtime on an engine.

#include <string>

#include "kiln/core/transform.h"

namespace hearth {

class PoolRoot {
 public:
  // The transform of the root named `rootName`, created on first use.
  static kiln::Transform* Get(const std::string& rootName);
  // Destroys that root (and what it holds) at once and forgets it.
  static void Destroy(const std::string& rootName);
};

}  // namespace hearth
