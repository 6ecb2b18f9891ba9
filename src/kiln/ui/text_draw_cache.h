#pragma once
// What the canvas renderer last built for a text: the glyph pictures of its layout and the
// atlas slots they came from. The text keeps it so that an unchanged text is neither laid out
// nor looked up in the atlas again; it is valid while the string, the generation settings, the
// atlas and that atlas's compaction count are those it was built with. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiln/ui/text_generator.h"

namespace kiln {

// Where a glyph of a layout draws its picture, in the text's local space, and which part of
// the atlas (or of the bitmap font's texture) it shows; v is 0 at the texture's top.
struct GlyphPicture {
  float x0, y0, x1, y1;
  float u0, vTop, u1, vBottom;
};

struct TextDrawCache {
  bool valid = false;
  std::weak_ptr<const char> atlas;  // the atlas's identity
  int compactions = 0;
  std::string text;
  TextGenerationSettings settings;
  std::vector<GlyphPicture> pictures;
  std::vector<std::uint32_t> slots;  // atlas slots to mark used each pass

  bool Matches(const std::shared_ptr<const char>& atlasIdentity, int atlasCompactions,
               const std::string& s, const TextGenerationSettings& g) const {
    const TextGenerationSettings& c = settings;
    return valid && !atlas.owner_before(atlasIdentity) && !atlasIdentity.owner_before(atlas) &&
           compactions == atlasCompactions && c.font == g.font && c.fontSize == g.fontSize &&
           c.lineSpacing == g.lineSpacing && c.alignment == g.alignment && c.wrap == g.wrap &&
           c.extents.x == g.extents.x && c.extents.y == g.extents.y && c.pivot.x == g.pivot.x &&
           c.pivot.y == g.pivot.y && c.richText == g.richText && text == s;
  }
};

}  // namespace kiln
