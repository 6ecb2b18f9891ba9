/*
 * Builds a bitmap font from its JSON description, stopping at the first fault with a null result
 * and an error text. The texture is resolved first because each glyph's area is checked against
 * its size. Line metrics follow in an order that lets each default build on values already read,
 * then the glyphs. The small readers treat a missing key as success and leave the caller's default
 * in place, so required keys are tested separately. `doc` must already be a JSON object.
 */
#include "kiln/bundle/bitmap_font_decoder.h"

#include <cmath>

namespace kiln {
namespace {

// The one character of a UTF-8 string; none when it holds more or less, or is not UTF-8.
bool SingleCodepoint(std::string_view s, char32_t& out) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte gives the sequence length, 0 for a byte that cannot start one. For the bytes C3
  // A9, n is 2, the lead contributes 3, and (3 << 6) | 0x29 is 233.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || s.size() != n) return false;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < n; ++i) {
    const auto x = static_cast<unsigned char>(s[i]);
    if ((x >> 6) != 2) return false;
    c = (c << 6) | (x & 0x3F);
  }
  out = c;
  // Four bytes can encode values beyond the last Unicode code point, so the range is checked too.
  return c <= 0x10FFFF;
}

bool Number(const rapidjson::Value& v, const char* key, float& out) {
  if (!v.HasMember(key)) return true;
  if (!v[key].IsNumber()) return false;
  out = v[key].GetFloat();
  return std::isfinite(out);
}

// When the key is present the array must hold exactly `count` finite numbers. `out` may be partly
// written on failure, so callers give up then.
bool Floats(const rapidjson::Value& v, const char* key, float* out, rapidjson::SizeType count) {
  if (!v.HasMember(key)) return true;
  const auto& a = v[key];
  if (!a.IsArray() || a.Size() != count) return false;
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!a[i].IsNumber()) return false;
    out[i] = a[i].GetFloat();
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<Font> DecodeBitmapFont(const std::string& name, const rapidjson::Value& doc,
                                       const TextureResolver& textures, std::string& error) {
  auto fail = [&error](std::string why) -> std::shared_ptr<Font> {
    error = "bitmap font: " + std::move(why);
    return nullptr;
  };
  if (!doc.HasMember("texture") || !doc["texture"].IsString()) return fail("no texture path");
  const std::string path = doc["texture"].GetString();
  BitmapFontData data;
  data.texture = textures ? textures(path) : nullptr;
  if (!data.texture) return fail("texture not in the bundle: " + path);
  if (!doc.HasMember("size") || !Number(doc, "size", data.size) || data.size <= 0)
    return fail("size must be a number above 0");
  // Defaults are set before reading: with size 32 and only a descent of 8 given, ascent is 32 and
  // lineHeight 40.
  data.ascent = data.size;
  if (!Number(doc, "ascent", data.ascent) || !Number(doc, "descent", data.descent))
    return fail("ascent and descent must be numbers");
  data.lineHeight = data.ascent + data.descent;
  if (!Number(doc, "lineHeight", data.lineHeight) || data.lineHeight < 0)
    return fail("lineHeight must be a number of at least 0");
  if (!doc.HasMember("glyphs") || !doc["glyphs"].IsArray()) return fail("no glyphs array");
  const float tw = float(data.texture->width()), th = float(data.texture->height());
  for (const auto& g : doc["glyphs"].GetArray()) {
    char32_t c = 0;
    if (!g.IsObject() || !g.HasMember("char")) return fail("a glyph without char");
    const auto& ch = g["char"];
    if (ch.IsString()) {
      if (!SingleCodepoint({ch.GetString(), ch.GetStringLength()}, c))
        return fail("char must be one character: \"" + std::string(ch.GetString()) + "\"");
    } else if (ch.IsUint() && ch.GetUint() <= 0x10FFFF) {
      c = static_cast<char32_t>(ch.GetUint());
    } else {
      return fail("char must be a character or a code point");
    }
    const std::string which = "glyph " + std::to_string(std::uint32_t(c));
    float rect[4] = {0, 0, 0, 0}, offset[2] = {0, 0};
    if (!g.HasMember("rect") || !Floats(g, "rect", rect, 4))
      return fail(which + ": rect must be four numbers");
    // Touching the edge is allowed: in a texture 128 wide, x 100 with width 28 passes and width 30
    // fails.
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < 0 || rect[3] < 0 || rect[0] + rect[2] > tw ||
        rect[1] + rect[3] > th)
      return fail(which + ": rect lies outside the texture");
    if (!Floats(g, "offset", offset, 2)) return fail(which + ": offset must be two numbers");
    // Without an "advance" key the pen moves by the area's width.
    BitmapGlyph glyph{{rect[0], rect[1], rect[2], rect[3]}, offset[0], offset[1], rect[2]};
    if (!Number(g, "advance", glyph.advance) || glyph.advance < 0)
      return fail(which + ": advance must be a number of at least 0");
    // Keys are code points, so "A" and 65 count as the same character.
    if (!data.glyphs.emplace(c, glyph).second) return fail(which + " is listed twice");
  }
  return Font::FromBitmap(name, std::move(data));
}

}  // namespace kiln
