#pragma once
// An outline around the glyphs of the text on its object, made of vertex copies: each glyph is
// drawn again `OutlineWidth` away in eight directions in `OutlineColor` (its alpha times the
// glyph's own), and those copies come before the glyphs in the stream, so they draw under
// them. Being vertices only, it needs no material of its own. Main thread only.

#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/ui/mesh_modifier.h"

namespace hearth {

class OutlineEx : public kiln::Component, public kiln::IMeshModifier {
 public:
  kiln::Color OutlineColor{0, 0, 0, 1};
  float OutlineWidth = 1;

  // `color` and `width` are the same values under the names the text effects share.
  kiln::Color color() const { return OutlineColor; }
  void SetColor(kiln::Color c) { OutlineColor = c; }
  float width() const { return OutlineWidth; }
  void SetWidth(float w) { OutlineWidth = w; }

  // The outline takes the alpha of the text's colour, so a text faded out loses its outline.
  void UpdateAlpha();
  // The outline is vertices only, so no shared material exists: nothing is held to clear.
  static void ClearOutlineMat(bool all);

  void ModifyMesh(std::vector<kiln::UIVertex>& stream) override;
};

}  // namespace hearth
