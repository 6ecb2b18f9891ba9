#pragma once
// Glyphs rasterized by FreeType, packed in rows into one RGBA texture (white, the glyph's
// coverage in alpha), so text draws with the same shaders and batches as pictures. A glyph is
// rasterized once per font, character and pixel size and stays where it is until the atlas is
// compacted. The atlas stays bounded: its user marks each pass that builds vertices
// (`BeginPass`); a glyph that does not fit answers null and sets `overflowed()`, and
// `Compact()` then keeps only the glyphs of the current pass (packed again, tallest first) and
// forgets the others, which are rasterized again when next asked for. Compacting moves glyphs,
// so vertices built before it must be built again. A caller that keeps glyphs across passes
// keeps their slots (`Get`'s `slot`) and marks them used with `Touch`; slots are valid while
// `compactions()` is unchanged. `Upload()` sends what changed since the last upload to the GPU
// texture `name()`. Needs the renderer's context current; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kiln/bundle/assets.h"
#include "kiln/core/weak.h"
#include "kiln/render/gl_objects.h"

namespace kiln {
class GlyphAtlas {
 public:
  struct Glyph {
    int width = 0, height = 0;             // pixels; 0 for a blank
    int left = 0, top = 0;                 // from the pen position on the baseline, y up
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // v0 is the glyph's top
  };

  explicit GlyphAtlas(int size = 2048);
  // Null when no face of the chain has the character or the atlas is full. `slot`, when given,
  // receives the glyph's slot, or kNoSlot when the atlas was full.
  const Glyph* Get(const Font& font, char32_t codepoint, int pixelSize,
                   std::uint32_t* slot = nullptr);
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};
  // Counts the glyph of a slot as used in the current pass, as a Get of it would.
  void Touch(std::uint32_t slot) { entries_[slot].lastPass = pass_; }
  gl::Name name() const { return texture_.get(); }
  void Upload();
  int size() const { return size_; }
  int glyphCount() const { return static_cast<int>(entries_.size()); }
  // A glyph of this pass found no room.
  bool overflowed() const { return overflowed_; }
  // Starts a pass: the glyphs asked for from now on are the pass's.
  void BeginPass() {
    ++pass_;
    overflowed_ = false;
  }
  // Keeps the glyphs used in the current pass, repacked, and drops the rest.
  void Compact();
  int compactions() const { return compactions_; }
  // Unique to this atlas for its whole life, for caches that must not outlive it.
  const std::shared_ptr<const char>& identity() const { return identity_; }

 private:
  struct Entry {
    Weak<const Font> font;
    Glyph glyph;
    bool present = false;
    std::uint64_t lastPass = 0;
  };
  struct Key {
    const Font* font;
    char32_t codepoint;
    int size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    // Font addresses share their low bits and code points cluster, so all fields are mixed
    // through every bit (the finalizer of splitmix64).
    size_t operator()(const Key& k) const {
      std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.font);
      h ^= (std::uint64_t(k.codepoint) << 8) ^ (std::uint64_t(std::uint32_t(k.size)) << 40);
      h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
      h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
      return size_t(h ^ (h >> 31));
    }
  };
  int size_;
  std::vector<std::uint8_t> rgba_;
  // Entries stay at their slot until a compaction; the map finds a key's slot.
  std::vector<Entry> entries_;
  std::unordered_map<Key, std::uint32_t, KeyHash> slots_;
  // Finds room for a w × h glyph; false when the atlas has none left.
  bool Place(int w, int h, int& x, int& y);

  int penX_ = 1, penY_ = 1, rowHeight_ = 0;
  int dirtyMin_ = -1, dirtyMax_ = -1;  // rows to upload
  std::uint64_t pass_ = 1;
  bool overflowed_ = false;
  int compactions_ = 0;
  gl::Texture texture_;
  std::shared_ptr<const char> identity_ = std::make_shared<const char>('\0');
};

}  // namespace kiln
