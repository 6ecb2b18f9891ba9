/*
 * Sizes a text with the text component's own generation settings, or answers the bare minimum when
 * there is no such component.
 */
#include "hearth/ui/dynamic_text_item.h"

#include <algorithm>

#include "hearth/ui/text_ex.h"

namespace hearth {

float DynamicTextItem::CalSize(const std::string& text) const {
  const bool vertical = type == e_Direction::Vertical;
  const TextEx* t = textEx.get();
  if (!t) return vertical ? minHeight : minWidth;
  const kiln::TextGenerationSettings settings = t->GetGenerationSettings();
  if (vertical)
    return std::max(minHeight, kiln::TextGenerator::GetPreferredHeight(text, settings) + addHeight);
  // The addition comes before the minimum: with minWidth 100 and addWidth 20, a preferred 70 gives
  // 100 and 150 gives 170.
  return std::max(minWidth, kiln::TextGenerator::GetPreferredWidth(text, settings) + addWidth);
}

}  // namespace hearth
