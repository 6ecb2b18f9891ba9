#pragma once
// Measures the cell a text needs in a list: along the list's direction, the text's preferred
// height (vertical lists) or width (horizontal ones) at its current width, plus `addHeight` /
// `addWidth`, never below `minHeight` / `minWidth`. Main thread only.

#include <string>

#include "hearth/ui/direction.h"
#include "kiln/core/component.h"
#include "kiln/core/weak.h"

namespace hearth {

class TextEx;

class DynamicTextItem : public kiln::Component {
 public:
  e_Direction type = e_Direction::Vertical;
  float minWidth = 0, minHeight = 0, addWidth = 0, addHeight = 0;
  kiln::Weak<TextEx> textEx;

  [[nodiscard]] float CalSize(const std::string& text) const;
};

}  // namespace hearth
