#pragma once
// The quads a picture is drawn with, in its rectangle's local space: positions and texture
// coordinates (v = 0 at the texture's top row) of each quad's corners, bottom-left, top-left,
// top-right, bottom-right. Images: simple (optionally keeping the sprite's aspect), sliced
// (nine quads; a border wider than the rectangle shrinks to fit), filled (horizontal or
// vertical, from either side; nothing at 0); tiled draws as simple. Raw images show their
// uvRect. Plain functions; any thread, on their own data.

#include <vector>

#include "kiln/core/math.h"

namespace kiln {

class Image;
class RawImage;

struct UiQuad {
  Vector2 position[4];
  Vector2 uv[4];
};

void BuildImageQuads(const Image& image, Rect rect, std::vector<UiQuad>& out);
void BuildRawImageQuads(const RawImage& image, Rect rect, std::vector<UiQuad>& out);

}  // namespace kiln
