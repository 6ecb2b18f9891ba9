#pragma once
// The root of a UI tree. A root canvas spans the engine's screen: when it wakes, its
// RectTransform gets the screen's size with its lower-left corner at (0, 0), so world corners
// below it are screen pixels. Canvases draw in `sortingOrder` order (higher on top); a nested
// canvas sorts on its own only with `overrideSorting`. Main thread only.

#include "kiln/core/component.h"

namespace kiln {

class Canvas : public Component {
 public:
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  bool overrideSorting() const { return overrideSorting_; }
  void SetOverrideSorting(bool on) { overrideSorting_ = on; }
  // No enclosing canvas above it.
  bool isRootCanvas() const;
  // The outermost enclosing canvas (itself when root).
  Canvas* rootCanvas() const;
  // The order its content draws in: its own when root or overriding, else its parent's.
  int renderOrder() const;
  // Fits a root canvas to the screen again (after the screen size changed).
  void FitScreen();

 protected:
  void Awake() override { FitScreen(); }

 private:
  Canvas* ParentCanvas() const;
  int sortingOrder_ = 0;
  bool overrideSorting_ = false;
};

}  // namespace kiln
