/*
 * Turns an image, or a raw texture picture, and its rectangle into textured quads appended to the
 * caller's list, which is not cleared here. Texture coordinates come from the sprite's pixel
 * rectangle or the raw image's uvRect, with v flipped because 0 is the top row. Sliced and filled
 * images cut positions and coordinates together, so each piece shows its own part of the picture.
 * Every quad goes through one helper that drops those without area.
 */
#include "kiln/ui/graphic_mesh.h"

#include <algorithm>

#include "kiln/ui/image.h"

namespace kiln {

namespace {

// An axis-aligned quad from (x0, y0) to (x1, y1) showing (u0, vBottom) to (u1, vTop).
void Add(std::vector<UiQuad>& out, float x0, float y0, float x1, float y1, float u0, float vb,
         float u1, float vt) {
  if (x1 <= x0 || y1 <= y0) return;
  out.push_back(
      {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, {{u0, vb}, {u0, vt}, {u1, vt}, {u1, vb}}});
}

// The defaults cover the whole texture, upright, which is what a fill without a sprite uses.
struct SpriteUv {
  float u0 = 0, u1 = 1, vBottom = 1, vTop = 0;
  float texelU = 0, texelV = 0;  // one texture pixel in uv
};

// The sprite's rectangle counts y from the texture's bottom, so y 16 and height 32 in a 64-pixel
// texture give vBottom 0.75 and vTop 0.25. Without a usable texture size the divisor is 1, which
// avoids dividing by zero.
SpriteUv UvOf(const Sprite& sprite) {
  const auto& t = sprite.texture();
  const float w = t && t->width() > 0 ? float(t->width()) : 1.f;
  const float h = t && t->height() > 0 ? float(t->height()) : 1.f;
  const SpriteRect& r = sprite.rect();
  return {r.x / w, (r.x + r.width) / w, 1 - r.y / h, 1 - (r.y + r.height) / h, 1 / w, 1 / h};
}

// Fits the sprite inside the rectangle and centres it: a 100x50 sprite in a 300x100 rectangle
// becomes 200 wide, moved in by 50. Empty sizes come back unchanged, since they have no ratio.
Rect PreserveAspect(Rect rect, const Sprite& sprite) {
  const float sw = sprite.rect().width, sh = sprite.rect().height;
  if (sw <= 0 || sh <= 0 || rect.width <= 0 || rect.height <= 0) return rect;
  const float aspect = sw / sh;
  if (rect.width / rect.height > aspect) {
    const float w = rect.height * aspect;
    return {rect.x + (rect.width - w) / 2, rect.y, w, rect.height};
  }
  const float h = rect.width / aspect;
  return {rect.x, rect.y + (rect.height - h) / 2, rect.width, h};
}

void Sliced(const Sprite& sprite, Rect r, std::vector<UiQuad>& out) {
  const SpriteUv uv = UvOf(sprite);
  SpriteBorder b = sprite.border();
  // A border wider (or taller) than the rectangle shrinks, keeping its proportions.
  if (b.left + b.right > r.width && b.left + b.right > 0) {
    // Borders of 30 and 30 in a width of 40 become 20 and 20; the middle column is then empty and
    // Add drops it.
    const float k = r.width / (b.left + b.right);
    b.left *= k, b.right *= k;
  }
  if (b.bottom + b.top > r.height && b.bottom + b.top > 0) {
    const float k = r.height / (b.bottom + b.top);
    b.bottom *= k, b.top *= k;
  }
  // Texture cuts use the unshrunk border, so a squeezed corner still shows its whole picture.
  const SpriteBorder& sb = sprite.border();
  const float xs[4] = {r.xMin(), r.xMin() + b.left, r.xMax() - b.right, r.xMax()};
  const float ys[4] = {r.yMin(), r.yMin() + b.bottom, r.yMax() - b.top, r.yMax()};
  const float us[4] = {uv.u0, uv.u0 + sb.left * uv.texelU, uv.u1 - sb.right * uv.texelU, uv.u1};
  const float vs[4] = {uv.vBottom, uv.vBottom - sb.bottom * uv.texelV, uv.vTop + sb.top * uv.texelV,
                       uv.vTop};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      Add(out, xs[x], ys[y], xs[x + 1], ys[y + 1], us[x], vs[y], us[x + 1], vs[y + 1]);
}

// Without a sprite the fill still cuts the plain rectangle: a bar at 0 shows nothing.
void Filled(const Image& image, const SpriteUv& uv, Rect r, std::vector<UiQuad>& out) {
  const float f = image.fillAmount();
  if (f <= 0) return;
  float x0 = r.xMin(), x1 = r.xMax(), y0 = r.yMin(), y1 = r.yMax();
  float u0 = uv.u0, u1 = uv.u1, vb = uv.vBottom, vt = uv.vTop;
  // The origin side stays fixed and the opposite edge moves: at 0.25 from the right, a 200-wide
  // bar keeps its last 50 units and the last quarter of u.
  const bool fromFar = image.fillOrigin() == 1;
  if (image.fillMethod() == Image::FillMethod::Horizontal) {
    if (fromFar) {
      x0 = x1 - r.width * f;
      u0 = u1 - (uv.u1 - uv.u0) * f;
    } else {
      x1 = x0 + r.width * f;
      u1 = u0 + (uv.u1 - uv.u0) * f;
    }
  } else if (fromFar) {
    y0 = y1 - r.height * f;
    vb = vt + (uv.vBottom - uv.vTop) * f;
  } else {
    y1 = y0 + r.height * f;
    vt = vb - (uv.vBottom - uv.vTop) * f;
  }
  Add(out, x0, y0, x1, y1, u0, vb, u1, vt);
}

}  // namespace

// Filled is handled first because it also works without a sprite; it ignores preserveAspect.
void BuildImageQuads(const Image& image, Rect rect, std::vector<UiQuad>& out) {
  const Sprite* sprite = image.sprite().get();
  if (image.type() == Image::Type::Filled)
    return Filled(image, sprite ? UvOf(*sprite) : SpriteUv{}, rect, out);
  if (!sprite) {
    Add(out, rect.xMin(), rect.yMin(), rect.xMax(), rect.yMax(), 0, 1, 1, 0);
    return;
  }
  switch (image.type()) {
    case Image::Type::Sliced:
      // A sprite without a border has nothing to slice and falls through to the simple quad, where
      // preserveAspect applies.
      if (!sprite->border().empty()) return Sliced(*sprite, rect, out);
      break;
    default:
      break;
  }
  if (image.preserveAspect()) rect = PreserveAspect(rect, *sprite);
  const SpriteUv uv = UvOf(*sprite);
  Add(out, rect.xMin(), rect.yMin(), rect.xMax(), rect.yMax(), uv.u0, uv.vBottom, uv.u1, uv.vTop);
}

// The default uvRect gives v from 1 at the bottom to 0 at the top, the whole texture upright.
void BuildRawImageQuads(const RawImage& image, Rect rect, std::vector<UiQuad>& out) {
  const Rect u = image.uvRect();
  Add(out, rect.xMin(), rect.yMin(), rect.xMax(), rect.yMax(), u.x, 1 - u.y, u.x + u.width,
      1 - (u.y + u.height));
}

}  // namespace kiln
