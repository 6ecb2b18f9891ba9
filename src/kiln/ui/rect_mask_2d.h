#pragma once
// Clips the graphics below it to its rectangle (axis-aligned on the screen; nested masks
// intersect). Main thread only.

#include "kiln/core/component.h"

namespace kiln {

class RectMask2D : public Component {};

}  // namespace kiln
