#pragma once
// The hook through which a component reshapes what a graphic on its object draws. A text hands
// its glyphs over as a triangle stream, 6 vertices per glyph in text order (two triangles:
// bottom-left, top-left, top-right and top-right, bottom-right, bottom-left), in the text's
// local space; the modifier moves, recolours, inserts or appends vertices. When the canvas
// renderer draws, the stream holds each glyph's picture (uv0 in the font's texture) and every
// whole quad of it is drawn in stream order, so copies added before the glyphs draw under
// them. Main thread only.

#include <vector>

#include "kiln/core/math.h"

namespace kiln {

struct UIVertex {
  Vector3 position;
  Color color;
  Vector2 uv0;
};

struct IMeshModifier {
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(std::vector<UIVertex>& stream) = 0;
};

}  // namespace kiln
