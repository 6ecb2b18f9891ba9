/*
 * The two overrides work as a pair: the list step stores the content that the blocker step moves.
 */
#include "hearth/ui/drop_down_ex.h"

#include "kiln/core/game_object.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/text.h"

namespace hearth {

kiln::GameObject* DropDownEx::CreateDropdownList(kiln::GameObject& templateObject) {
  kiln::GameObject* list = Dropdown::CreateDropdownList(templateObject);
  kiln::Transform* found = list ? list->transform()->Find("Viewport/Content") : nullptr;
  // A missing list or path stores null, so content from an earlier opening is never moved.
  content = kiln::Weak<kiln::RectTransform>(dynamic_cast<kiln::RectTransform*>(found));
  return list;
}

kiln::GameObject* DropDownEx::CreateBlocker(kiln::Canvas& rootCanvas) {
  if (kiln::RectTransform* list = content.get()) {
    kiln::Text* text = itemText();
    auto* item = text ? dynamic_cast<kiln::RectTransform*>(text->transform()->parent()) : nullptr;
    const float height = item ? item->rect().height : 0;
    // E.g. item height 30 and index 4 give y = 120; without an item the height is 0.
    list->SetAnchoredPosition({0, height * float(value())});
  }
  return Dropdown::CreateBlocker(rootCanvas);
}

}  // namespace hearth
