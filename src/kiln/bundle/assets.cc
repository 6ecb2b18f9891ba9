/*
 * Gives the loaded assets their working parts: pixel and sprite lookup, font metrics and
 * rasterizing, and material properties. A font holds either a FreeType face over its own bytes or
 * a table of bitmap glyphs, and its methods pick the branch by testing `bitmap_` or `face_`.
 * Characters a TrueType face lacks are passed along the fallback chain. Measuring and rendering go
 * through the same face, and measured advances are cached in the font even by const calls.
 * Material getters answer a default for an unset name instead of failing.
 */
#include "kiln/bundle/assets.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kiln {

std::uint32_t Texture2D::PixelRGBA(int x, int y) const {
  // Four bytes per pixel, row by row: in a texture 4 wide, x=1, y=2 is pixel 9, so byte 36. Red
  // ends up in the top byte and alpha in the lowest.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  return (std::uint32_t{rgba_[i]} << 24) | (std::uint32_t{rgba_[i + 1]} << 16) |
         (std::uint32_t{rgba_[i + 2]} << 8) | rgba_[i + 3];
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& name) const {
  // Linear search; with duplicate names the first sprite wins.
  for (auto& s : sprites_)
    if (s->name() == name) return s;
  return nullptr;
}

std::shared_ptr<Font> Font::FromBytes(std::string name, std::vector<std::uint8_t> bytes,
                                      std::string& error) {
  std::shared_ptr<Font> font(new Font(std::move(name)));
  // FreeType reads from this memory without copying it, so the bytes must sit in the font,
  // unchanged, for as long as the face is open.
  font->bytes_ = std::move(bytes);
  if (FT_Init_FreeType(&font->library_) != 0) {
    error = "font: cannot start the font engine";
    return nullptr;
  }
  if (FT_New_Memory_Face(font->library_, font->bytes_.data(),
                         static_cast<FT_Long>(font->bytes_.size()), 0, &font->face_) != 0) {
    error = "font: not a TrueType font";
    return nullptr;
  }
  FT_Face f = font->face_;
  font->family_ = f->family_name ? f->family_name : "";
  // Never zero, because the metrics divide by it.
  font->unitsPerEm_ = f->units_per_EM ? f->units_per_EM : 1000;
  font->ascender_ = f->ascender;
  font->descender_ = f->descender;
  font->height_ = f->height;
  return font;
}

std::shared_ptr<Font> Font::FromBitmap(std::string name, BitmapFontData data) {
  std::shared_ptr<Font> font(new Font(std::move(name), AssetType::BitmapFont));
  font->unitsPerEm_ = 1;
  font->bitmap_ = std::make_unique<BitmapFontData>(std::move(data));
  return font;
}

Font::~Font() {
  // The face goes before its library, since closing the library also frees its faces. Null checks
  // cover bitmap fonts and a FromBytes that failed halfway.
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

float Font::Ascent(float size) const {
  // Scaled from the drawn size: an ascent of 24 drawn at 32 gives 12 at size 16.
  if (bitmap_) return bitmap_->ascent * size / bitmap_->size;
  return float(ascender_) * size / float(unitsPerEm_);
}
float Font::Descent(float size) const {
  if (bitmap_) return bitmap_->descent * size / bitmap_->size;
  // The face stores depths below the baseline as negative, hence the sign: -200 of 1000 units at
  // size 20 gives 4.
  return -float(descender_) * size / float(unitsPerEm_);
}
float Font::LineHeight(float size) const {
  if (bitmap_) return bitmap_->lineHeight * size / bitmap_->size;
  return float(height_) * size / float(unitsPerEm_);
}

bool Font::OwnGlyph(char32_t codepoint) const {
  if (bitmap_) return bitmap_->glyphs.contains(codepoint);
  return face_ && FT_Get_Char_Index(face_, codepoint) != 0;
}

bool Font::HasGlyph(char32_t codepoint) const {
  return OwnGlyph(codepoint) || (fallback_ && fallback_->HasGlyph(codepoint));
}

float Font::Advance(char32_t codepoint, float size) const {
  if (bitmap_) {
    auto it = bitmap_->glyphs.find(codepoint);
    return it == bitmap_->glyphs.end() ? 0 : it->second.advance * size / bitmap_->size;
  }
  if (!face_) return 0;
  auto it = advanceUnits_.find(codepoint);
  if (it == advanceUnits_.end()) {
    // -1 means no glyph and is the only value that goes to the fallback; a glyph that fails to
    // load is cached as 0. Unscaled units let one entry serve every size.
    int units = -1;
    if (FT_UInt glyph = FT_Get_Char_Index(face_, codepoint); glyph != 0)
      units = FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0
                  ? static_cast<int>(face_->glyph->advance.x)
                  : 0;
    it = advanceUnits_.emplace(codepoint, units).first;
  }
  // The fallback's answer is not cached here, so a later SetFallback takes effect at once.
  if (it->second < 0) return fallback_ ? fallback_->Advance(codepoint, size) : 0;
  return float(it->second) * size / float(unitsPerEm_);
}

bool Font::RenderGlyph(char32_t codepoint, int pixelSize, GlyphBitmap& out) const {
  out = {};
  if (!face_ || pixelSize <= 0) return false;
  FT_UInt glyph = FT_Get_Char_Index(face_, codepoint);
  if (glyph == 0) return fallback_ && fallback_->RenderGlyph(codepoint, pixelSize, out);
  // Changes the size of the shared face; Advance is unaffected because it loads glyphs unscaled.
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_RENDER) != 0) return false;
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Rows are stepped by pitch, which may differ from the width; the copy in `coverage` is
    // tightly packed.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t v = row[x];
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      out.coverage[static_cast<size_t>(y) * static_cast<size_t>(out.width) + x] = v;
    }
  }
  return true;
}

bool Material::HasProperty(const std::string& name) const {
  return data_.floats.contains(name) || data_.vectors.contains(name) ||
         data_.textures.contains(name) || textureObjects_.contains(name);
}

float Material::GetFloat(const std::string& name) const {
  auto it = data_.floats.find(name);
  return it == data_.floats.end() ? 0.f : it->second;
}

Vector4 Material::GetVector(const std::string& name) const {
  auto it = data_.vectors.find(name);
  if (it == data_.vectors.end()) return {};
  const auto& v = it->second;
  // Short vectors are padded with zeros: {1, 0.5} reads as (1, 0.5, 0, 0).
  auto at = [&v](size_t i) { return i < v.size() ? v[i] : 0.f; };
  return {at(0), at(1), at(2), at(3)};
}

Color Material::GetColor(const std::string& name) const {
  // Tested first because GetVector answers zero both for an unset name and for a stored zero.
  if (!data_.vectors.contains(name)) return Color::white();
  Vector4 v = GetVector(name);
  return {v.x, v.y, v.z, v.w};
}

std::shared_ptr<Texture2D> Material::GetTexture(const std::string& name) const {
  // Looks only at textures set at run time. A name that has just a bundle path gives null here,
  // though HasProperty answers true.
  auto it = textureObjects_.find(name);
  return it == textureObjects_.end() ? nullptr : it->second;
}

}  // namespace kiln
