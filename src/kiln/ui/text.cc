/*
 * Hands the text's fields to TextGenerator and turns the resulting quads into triangles that mesh
 * modifiers can then change. Each measuring or layout call reads the current fields and rectangle
 * and lays the string out again, so callers that need several results should keep a layout.
 */
#include "kiln/ui/text.h"

#include "kiln/core/game_object.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {

TextGenerationSettings Text::GetGenerationSettings() const {
  TextGenerationSettings s;
  s.font = font_;
  s.fontSize = fontSize_;
  s.lineSpacing = lineSpacing_;
  s.alignment = alignment_;
  s.wrap = horizontalOverflow_ == HorizontalWrapMode::Wrap;
  s.richText = richText_;
  // Without a rectangle the extents stay 0, and the generator then does not wrap.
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

void Text::PopulateGlyphStream(const TextGenerator& layout, std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(layout.quads().size() * 6);
  for (const GlyphQuad& q : layout.quads()) {
    const Rect& r = q.rect;
    auto v = [&](float x, float y) { return UIVertex{{x, y, 0}, color(), {0, 0}}; };
    const UIVertex bl = v(r.xMin(), r.yMin()), tl = v(r.xMin(), r.yMax()),
                   tr = v(r.xMax(), r.yMax()), br = v(r.xMax(), r.yMin());
    // Two triangles that share the diagonal from bottom-left to top-right.
    stream.insert(stream.end(), {bl, tl, tr, tr, br, bl});
  }
  ModifyGlyphStream(stream);
}

void Text::ModifyGlyphStream(std::vector<UIVertex>& stream) const {
  // Modifiers run one after another over the same stream, so component order can change the
  // result.
  for (const auto& c : gameObject()->components())
    if (auto* m = dynamic_cast<IMeshModifier*>(c.get()); m && c->enabled()) m->ModifyMesh(stream);
}

}  // namespace kiln
