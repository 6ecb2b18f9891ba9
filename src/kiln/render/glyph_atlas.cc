#include "kiln/render/glyph_atlas.h"

#include <algorithm>

#include "kiln/render/gl.h"
#include "kiln/render/texture_cache.h"

namespace kiln {

GlyphAtlas::GlyphAtlas(int size)
    : size_(size), rgba_(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0) {
  for (size_t i = 0; i < rgba_.size(); i += 4) rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 255;
  texture_ = gl::NewTexture();
  glBindTexture(GL_TEXTURE_2D, texture_.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size_, size_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba_.data());
  SetTextureSampling();
}

const GlyphAtlas::Glyph* GlyphAtlas::Get(const Font& font, char32_t codepoint, int pixelSize) {
  const Key key{&font, codepoint, pixelSize};
  auto it = glyphs_.find(key);
  if (it != glyphs_.end() && it->second.font.get() == &font)
    return it->second.present ? &it->second.glyph : nullptr;

  Entry entry{Weak<const Font>(&font), {}, false};
  GlyphBitmap bitmap;
  if (font.RenderGlyph(codepoint, pixelSize, bitmap)) {
    Glyph& g = entry.glyph;
    g.width = bitmap.width;
    g.height = bitmap.height;
    g.left = bitmap.left;
    g.top = bitmap.top;
    entry.present = true;
    if (g.width > 0 && g.height > 0) {
      // One pixel of space around each glyph keeps linear filtering from bleeding.
      if (penX_ + g.width + 1 > size_) {
        penX_ = 1;
        penY_ += rowHeight_ + 1;
        rowHeight_ = 0;
      }
      if (penY_ + g.height + 1 > size_ || g.width + 2 > size_) {
        full_ = true;
        return nullptr;  // not remembered: a later atlas may take it
      }
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
          rgba_[(static_cast<size_t>(penY_ + y) * static_cast<size_t>(size_) + penX_ + x) * 4 + 3] =
              bitmap.coverage[static_cast<size_t>(y) * static_cast<size_t>(g.width) + x];
      const float s = float(size_);
      g.u0 = float(penX_) / s;
      g.u1 = float(penX_ + g.width) / s;
      g.v0 = float(penY_) / s;
      g.v1 = float(penY_ + g.height) / s;
      dirtyMin_ = dirtyMin_ < 0 ? penY_ : std::min(dirtyMin_, penY_);
      dirtyMax_ = std::max(dirtyMax_, penY_ + g.height);
      penX_ += g.width + 1;
      rowHeight_ = std::max(rowHeight_, g.height);
    }
  }
  auto& stored = glyphs_.insert_or_assign(key, std::move(entry)).first->second;
  return stored.present ? &stored.glyph : nullptr;
}

void GlyphAtlas::Upload() {
  if (dirtyMin_ >= 0) {
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyMin_, size_, dirtyMax_ - dirtyMin_, GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba_.data() + static_cast<size_t>(dirtyMin_) * size_ * 4);
    dirtyMin_ = dirtyMax_ = -1;
  }
}

}  // namespace kiln
