/*
 * Packs the fields and the current rectangle into settings and runs a TextGenerator on each call,
 * so nothing is cached and a changed text or rectangle shows in the next result.
 */
#include "kiln/ui/text.h"

#include "kiln/ui/rect_transform.h"

namespace kiln {

TextGenerationSettings Text::GetGenerationSettings() const {
  TextGenerationSettings s;
  s.font = font_;
  s.fontSize = fontSize_;
  s.lineSpacing = lineSpacing_;
  s.alignment = alignment_;
  s.wrap = horizontalOverflow_ == HorizontalWrapMode::Wrap;
  // Without a RectTransform the extents stay 0, which turns wrapping off in the generator.
  if (auto* rt = rectTransform()) {
    s.extents = rt->rect().size();
    s.pivot = rt->pivot();
  }
  return s;
}

float Text::preferredWidth() const {
  return TextGenerator::GetPreferredWidth(text_, GetGenerationSettings());
}

float Text::preferredHeight() const {
  return TextGenerator::GetPreferredHeight(text_, GetGenerationSettings());
}

TextGenerator Text::Generate() const {
  TextGenerator g;
  g.Populate(text_, GetGenerationSettings());
  return g;
}

}  // namespace kiln
