#pragma once
// The game's drop-down: the engine's Dropdown that opens with the chosen entry at the top of
// the list. When it builds the list it remembers the list's "Viewport/Content" as `content`;
// when it builds the blocker behind the open list it first moves `content` to (0, item height
// × chosen index), the item height being the height of the item text's parent (the item
// template), and then builds the blocker as the engine does. Main thread only.

#include "kiln/core/weak.h"
#include "kiln/ui/dropdown.h"

namespace kiln {
class RectTransform;
}

namespace hearth {

class DropDownEx : public kiln::Dropdown {
 public:
  kiln::Weak<kiln::RectTransform> content;

 protected:
  kiln::GameObject* CreateDropdownList(kiln::GameObject& templateObject) override;
  kiln::GameObject* CreateBlocker(kiln::Canvas& rootCanvas) override;
};

}  // namespace hearth
