/*
 * Keeps the atlas pixels in CPU memory and mirrors them to a GL texture. Get looks a glyph up or
 * rasterizes it, Place finds its spot and widens the range of dirty rows, and Upload sends those
 * rows, so it has to run before a draw that samples new glyphs. When Get reports an overflow,
 * Compact must run before the next BeginPass, because it tells the glyphs to keep by the current
 * pass number.
 */
#include "kiln/render/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kiln/render/gl.h"
#include "kiln/render/texture_cache.h"

namespace kiln {

GlyphAtlas::GlyphAtlas(int size)
    : size_(size), rgba_(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0) {
  // Every texel is white with alpha 0, so filtering at a glyph's edge fades its alpha without
  // darkening its colour.
  for (size_t i = 0; i < rgba_.size(); i += 4) rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 255;
  texture_ = gl::NewTexture();
  glBindTexture(GL_TEXTURE_2D, texture_.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size_, size_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba_.data());
  SetTextureSampling();
}

bool GlyphAtlas::Place(int w, int h, int& x, int& y) {
  // One pixel of space around each glyph keeps linear filtering from bleeding.
  if (w + 2 > size_ || h + 2 > size_) return false;
  // Glyphs fill a row from left to right, and a new row starts below the tallest glyph of the
  // last. In a 64-pixel atlas with the pen at 50, a glyph 14 wide needs 65 and wraps to x = 1.
  if (penX_ + w + 1 > size_) {
    penX_ = 1;
    penY_ += rowHeight_ + 1;
    rowHeight_ = 0;
  }
  if (penY_ + h + 1 > size_) return false;
  x = penX_;
  y = penY_;
  penX_ += w + 1;
  rowHeight_ = std::max(rowHeight_, h);
  dirtyMin_ = dirtyMin_ < 0 ? y : std::min(dirtyMin_, y);
  dirtyMax_ = std::max(dirtyMax_, y + h);
  return true;
}

// The result points into entries_, so a later Get that adds an entry, or a Compact, can leave it
// dangling; the slot lasts until the next compaction. Characters the font lacks are stored too,
// with present false, so they are not looked up in the font again.
const GlyphAtlas::Glyph* GlyphAtlas::Get(const Font& font, char32_t codepoint, int pixelSize,
                                         std::uint32_t* slot) {
  if (slot) *slot = kNoSlot;
  const Key key{&font, codepoint, pixelSize};
  auto it = slots_.find(key);
  // A new font may sit at the address of one that is gone, so the key alone proves nothing; the
  // weak reference must still lead to this font.
  if (it != slots_.end() && entries_[it->second].font.get() == &font) {
    Entry& e = entries_[it->second];
    e.lastPass = pass_;
    if (slot) *slot = it->second;
    return e.present ? &e.glyph : nullptr;
  }

  Entry entry{Weak<const Font>(&font), {}, false, pass_};
  GlyphBitmap bitmap;
  if (font.RenderGlyph(codepoint, pixelSize, bitmap)) {
    Glyph& g = entry.glyph;
    g.width = bitmap.width;
    g.height = bitmap.height;
    g.left = bitmap.left;
    g.top = bitmap.top;
    entry.present = true;
    if (g.width > 0 && g.height > 0) {
      int x = 0, y = 0;
      if (!Place(g.width, g.height, x, y)) {
        overflowed_ = true;
        return nullptr;  // not remembered: after a compaction there may be room
      }
      // Only alpha, the fourth byte, is written. In a 2048 atlas a glyph placed at (1, 1) starts
      // at byte (1 * 2048 + 1) * 4 + 3 = 8199.
      for (int row = 0; row < g.height; ++row)
        for (int col = 0; col < g.width; ++col)
          rgba_[(static_cast<size_t>(y + row) * static_cast<size_t>(size_) + x + col) * 4 + 3] =
              bitmap.coverage[static_cast<size_t>(row) * static_cast<size_t>(g.width) + col];
      const float s = float(size_);
      g.u0 = float(x) / s;
      g.u1 = float(x + g.width) / s;
      g.v0 = float(y) / s;
      g.v1 = float(y + g.height) / s;
    }
  }
  // A key whose font went keeps its slot for the new font at the same address.
  std::uint32_t at;
  if (it != slots_.end()) {
    at = it->second;
    entries_[at] = std::move(entry);
  } else {
    at = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(std::move(entry));
    slots_.emplace(key, at);
  }
  if (slot) *slot = at;
  const Entry& stored = entries_[at];
  return stored.present ? &stored.glyph : nullptr;
}

void GlyphAtlas::Compact() {
  ++compactions_;
  std::vector<std::uint8_t> old(rgba_.size());
  // Glyphs are copied out of the old pixels into a fresh buffer, so a move cannot overwrite one
  // that is still to be copied.
  old.swap(rgba_);
  for (size_t i = 0; i < rgba_.size(); i += 4) rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 255;
  // In slot order (first asked for first), so the packing does not depend on the hash.
  std::vector<std::pair<std::uint32_t, Key>> order;
  order.reserve(slots_.size());
  for (const auto& [key, at] : slots_) order.emplace_back(at, key);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<Key, Entry>> kept;
  for (const auto& [at, key] : order) {
    Entry& entry = entries_[at];
    // Entries without pixels, blank or missing from the font, are kept as well if this pass used
    // them; they take no room.
    if (entry.lastPass == pass_ && entry.font) kept.emplace_back(key, std::move(entry));
  }
  slots_.clear();
  entries_.clear();
  // Tallest first packs rows tightly.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    // The sort is stable, so glyphs of equal height stay in slot order and the packing is
    // repeatable.
    return a.second.glyph.height > b.second.glyph.height;
  });
  penX_ = penY_ = 1;
  rowHeight_ = 0;
  const float s = float(size_);
  for (auto& [key, entry] : kept) {
    Glyph& g = entry.glyph;
    if (entry.present && g.width > 0 && g.height > 0) {
      // The old position is recovered from the texture coordinates, rounded to undo float error:
      // 513 / 2048 times 2048 gives 513 again.
      const int fromX = int(std::lround(g.u0 * s)), fromY = int(std::lround(g.v0 * s));
      int x = 0, y = 0;
      if (!Place(g.width, g.height, x, y)) continue;  // forgotten: rasterized again if asked
      for (int row = 0; row < g.height; ++row) {
        const size_t from = (static_cast<size_t>(fromY + row) * size_ + fromX) * 4;
        const size_t to = (static_cast<size_t>(y + row) * size_ + x) * 4;
        std::copy_n(old.begin() + from, static_cast<size_t>(g.width) * 4, rgba_.begin() + to);
      }
      g.u0 = float(x) / s;
      g.u1 = float(x + g.width) / s;
      g.v0 = float(y) / s;
      g.v1 = float(y + g.height) / s;
    }
    // Slots are numbered anew in packing order, so those handed out earlier now mean other glyphs
    // or none.
    slots_.emplace(key, static_cast<std::uint32_t>(entries_.size()));
    entries_.push_back(std::move(entry));
  }
  // Rows that lost their glyphs changed too, so the whole texture is sent, not just the rows Place
  // marked.
  dirtyMin_ = 0;
  dirtyMax_ = size_;
}

void GlyphAtlas::Upload() {
  if (dirtyMin_ >= 0) {
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Whole rows are sent because they lie one after another in rgba_. dirtyMax_ is exclusive: 5
    // and 20 send 15 rows, starting at byte 5 * 2048 * 4 = 40960 in a 2048 atlas.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyMin_, size_, dirtyMax_ - dirtyMin_, GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba_.data() + static_cast<size_t>(dirtyMin_) * size_ * 4);
    dirtyMin_ = dirtyMax_ = -1;
  }
}

}  // namespace kiln
