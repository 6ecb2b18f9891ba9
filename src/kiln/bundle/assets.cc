/*
 * Implements pixel packing, sprite lookup and the FreeType-backed font. A Font owns its file
 * bytes, a FreeType library and a face opened on those bytes; it keeps metrics in font units and
 * scales them by size / unitsPerEm_ on request.
 */
#include "kiln/bundle/assets.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kiln {

// Packs red into the top byte and alpha into the lowest. With a width of 4, pixel (1, 2) starts at
// byte (2 * 4 + 1) * 4 = 36.
std::uint32_t Texture2D::PixelRGBA(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  return (std::uint32_t{rgba_[i]} << 24) | (std::uint32_t{rgba_[i + 1]} << 16) |
         (std::uint32_t{rgba_[i + 2]} << 8) | rgba_[i + 3];
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& name) const {
  // The first match wins if names repeat.
  for (auto& s : sprites_)
    if (s->name() == name) return s;
  return nullptr;
}

std::shared_ptr<Font> Font::FromBytes(std::string name, std::vector<std::uint8_t> bytes,
                                      std::string& error) {
  std::shared_ptr<Font> font(new Font(std::move(name)));
  // FreeType reads a memory face from this buffer without copying it, so the bytes must live as
  // long as the face.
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
  // The fallback keeps the metrics from dividing by zero.
  font->unitsPerEm_ = f->units_per_EM ? f->units_per_EM : 1000;
  font->ascender_ = f->ascender;
  font->descender_ = f->descender;
  font->height_ = f->height;
  return font;
}

// The face goes before the library it was opened from. This also cleans up when FromBytes gives up
// halfway.
Font::~Font() {
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

float Font::Ascent(float size) const {
  return float(ascender_) * size / float(unitsPerEm_);
}
float Font::Descent(float size) const {
  return -float(descender_) * size / float(unitsPerEm_);
}
float Font::LineHeight(float size) const {
  return float(height_) * size / float(unitsPerEm_);
}

bool Font::HasGlyph(char32_t codepoint) const {
  return face_ && FT_Get_Char_Index(face_, codepoint) != 0;
}

float Font::Advance(char32_t codepoint, float size) const {
  if (!face_) return 0;
  FT_UInt glyph = FT_Get_Char_Index(face_, codepoint);
  if (glyph == 0) return 0;
  // Unscaled loading yields the advance in font units: 500 with 1000 units per em at size 20 gives
  // 10.
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
  return float(face_->glyph->advance.x) * size / float(unitsPerEm_);
}

}  // namespace kiln
