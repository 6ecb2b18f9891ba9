#pragma once
// What a recycling list offers the drag forwarders inside its cells: while a nested element
// drags, `draggingCell` names the cell it sits in, so that the list keeps that cell's object
// even when it scrolls out of view. A list component derives from this beside
// kiln::Component; forwarders find it with GetComponent. Main thread only.

#include "kiln/core/game_object.h"
#include "kiln/core/weak.h"

namespace hearth {

class CellDragTarget {
 public:
  virtual ~CellDragTarget() = default;

  kiln::Weak<kiln::GameObject> draggingCell;
};

}  // namespace hearth
