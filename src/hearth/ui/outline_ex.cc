/*
 * Builds the outline inside ModifyMesh by replacing the vertex stream with eight shifted copies of
 * its glyphs followed by the original vertices.
 */
#include "hearth/ui/outline_ex.h"

#include "kiln/core/game_object.h"
#include "kiln/ui/text.h"

namespace hearth {

void OutlineEx::UpdateAlpha() {
  if (auto* text = gameObject()->GetComponent<kiln::Text>()) OutlineColor.a = text->color().a;
}

void OutlineEx::ClearOutlineMat(bool) {}

void OutlineEx::ModifyMesh(std::vector<kiln::UIVertex>& stream) {
  const float w = OutlineWidth;
  if (w == 0 || stream.empty()) return;
  static constexpr float kDirections[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                              {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  // Copies are made of whole six-vertex glyphs, and a remainder is kept only in the original: 14
  // vertices give 12 × 8 = 96 copies plus 14, 110 in all.
  const size_t glyphs = stream.size() - stream.size() % 6;
  std::vector<kiln::UIVertex> out;
  out.reserve(glyphs * 8 + stream.size());
  for (const auto& d : kDirections)
    for (size_t i = 0; i < glyphs; ++i) {
      kiln::UIVertex v = stream[i];
      v.position.x += d[0] * w;
      v.position.y += d[1] * w;
      const float a = v.color.a;
      v.color = OutlineColor;
      v.color.a *= a;
      out.push_back(v);
    }
  out.insert(out.end(), stream.begin(), stream.end());
  stream.swap(out);
}

}  // namespace hearth
