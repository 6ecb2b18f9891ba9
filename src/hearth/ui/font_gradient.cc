/*
 * Tints the mesh in two passes, since the vertical extent of the whole stream must be known before
 * a vertex can be blended.
 */
#include "hearth/ui/font_gradient.h"

#include <algorithm>

namespace hearth {

void FontGradient::ModifyMesh(std::vector<kiln::UIVertex>& stream) {
  if (stream.empty()) return;
  float bottom = stream[0].position.y, top = bottom;
  for (const auto& v : stream) {
    bottom = std::min(bottom, v.position.y);
    top = std::max(top, v.position.y);
  }
  const float height = top - bottom;
  for (auto& v : stream) {
    // E.g. with bottom 0 and top 20, a vertex at 5 gets t = 0.25. A flat stream would divide by
    // zero, so it takes topColor throughout.
    const float t = height > 0 ? (v.position.y - bottom) / height : 1;
    const kiln::Color g{bottomColor.r + (topColor.r - bottomColor.r) * t,
                        bottomColor.g + (topColor.g - bottomColor.g) * t,
                        bottomColor.b + (topColor.b - bottomColor.b) * t,
                        bottomColor.a + (topColor.a - bottomColor.a) * t};
    v.color = {v.color.r * g.r, v.color.g * g.g, v.color.b * g.b, v.color.a * g.a};
  }
}

}  // namespace hearth
