/*
 * Turns UTF-8 text into lines and positioned glyph rectangles. Populate decodes the bytes,
 * BreakLines measures each code point and splits the text greedily into lines, and Populate then
 * aligns those lines and emits the quads. The advances measured for breaking are reused for
 * placing, so both steps agree on widths. Indices count code points, not bytes.
 */
#include "kiln/ui/text_generator.h"

#include <algorithm>

#include "kiln/bundle/assets.h"

namespace kiln {

namespace {

// Characters that allow a line break on either side without a space.
bool IsCJK(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

// These move the pen but get no quad. Of them, wrapping breaks at U' ' but not at a tab.
bool IsSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

struct Layout {
  std::vector<TextLine> lines;
  std::vector<float> advances;
};

// start and width describe the open line; breakEnd and breakAt say where it could end and where
// the next would begin. With advances of 10 and a width of 50, "ab cdef" overflows at e: "ab" is
// pushed with width 20, and c and d are carried over.
Layout BreakLines(const std::u32string& cps, const TextGenerationSettings& s) {
  Layout out;
  const float size = float(s.fontSize);
  out.advances.reserve(cps.size());
  for (char32_t c : cps) out.advances.push_back(c == U'\n' ? 0 : s.font->Advance(c, size));
  if (s.richText) {
    const std::vector<bool> tag = RichTextTagMask(cps);
    for (size_t i = 0; i < cps.size(); ++i)
      if (tag[i]) out.advances[i] = 0;
  }
  const bool wrap = s.wrap && s.extents.x > 0;
  const int n = static_cast<int>(cps.size());

  int start = 0;
  float width = 0;
  int breakEnd = -1, breakAt = -1;
  float breakWidth = 0;
  auto push = [&](int end, float w) { out.lines.push_back({start, end - start, w, 0, 0}); };
  auto widthOf = [&](int from, int to) {
    float w = 0;
    for (int k = from; k < to; ++k) w += out.advances[k];
    return w;
  };

  for (int i = 0; i < n; ++i) {
    char32_t c = cps[i];
    float a = out.advances[i];
    if (c == U'\n') {
      push(i, width);
      start = i + 1;
      width = 0;
      breakEnd = breakAt = -1;
      continue;
    }
    // i > start keeps at least one character on a line, even when the rectangle is narrower than a
    // glyph.
    if (wrap && i > start && width + a > s.extents.x) {
      if (c == U' ') {  // the breaking space is dropped
        push(i, width);
        start = i + 1;
        width = 0;
        breakEnd = breakAt = -1;
        continue;
      }
      if (IsCJK(c)) {
        push(i, width);
        start = i;
      } else if (breakAt > start) {
        push(breakEnd, breakWidth);
        start = breakAt;
      } else {  // one word wider than the line
        push(i, width);
        start = i;
      }
      width = widthOf(start, i);
      breakEnd = breakAt = -1;
      // At width 50, take a 2-wide letter, a 3-wide space and 45 of a word: a following 10-wide
      // letter does not fit beside the carried 45 either, so that part becomes its own line.
      if (i > start && width + a > s.extents.x) {  // the carried part and this one do not fit
        push(i, width);
        start = i;
        width = 0;
      }
    }
    if (c == U' ') {
      breakEnd = i;
      breakAt = i + 1;
      // Taken before the space is added, so a dropped space does not count in the line's width.
      breakWidth = width;
    }
    width += a;
    if (IsCJK(c)) {
      breakEnd = breakAt = i + 1;
      breakWidth = width;
    }
  }
  // Text ending in '\n' gets an empty last line; empty text gets no line.
  if (n > 0) push(n, width);
  return out;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb >> 6) != 0x2) ok = false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Skips a single byte, so decoding can resume at the next valid lead: E2 82 41 gives U+FFFD
      // twice, then A.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Tags match by exact spelling and need no partner; a valued tag without a later '>' stays visible
// text. A bold pair around "Hi" marks 0 to 2 and 5 to 8.
std::vector<bool> RichTextTagMask(const std::u32string& cps) {
  std::vector<bool> mask(cps.size(), false);
  auto startsWith = [&](size_t at, std::u32string_view word) {
    return cps.compare(at, word.size(), word) == 0;
  };
  static constexpr std::u32string_view kClosed[] = {U"<b>",     U"</b>",     U"<i>",        U"</i>",
                                                    U"</size>", U"</color>", U"</material>"};
  static constexpr std::u32string_view kValued[] = {U"<size=", U"<color=", U"<material="};
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U'<') continue;
    size_t end = 0;
    for (auto w : kClosed)
      if (startsWith(i, w)) end = i + w.size();
    for (auto w : kValued)
      if (!end && startsWith(i, w))
        if (size_t close = cps.find(U'>', i + w.size()); close != std::u32string::npos)
          end = close + 1;
    if (!end) continue;
    std::fill(mask.begin() + i, mask.begin() + end, true);
    i = end - 1;
  }
  return mask;
}

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& s) {
  lines_.clear();
  quads_.clear();
  width_ = height_ = 0;
  if (!s.font) return false;
  const std::u32string cps = DecodeUtf8(text);
  Layout layout = BreakLines(cps, s);
  lines_ = std::move(layout.lines);

  const float size = float(s.fontSize);
  const float lineHeight = s.font->LineHeight(size);
  const float step = lineHeight * s.lineSpacing;
  const float ascent = s.font->Ascent(size), descent = s.font->Descent(size);
  for (auto& l : lines_) width_ = std::max(width_, l.width);
  height_ = lines_.empty() ? 0 : step * float(lines_.size() - 1) + lineHeight;

  // Relies on TextAnchor's order, three columns per row: MiddleRight is 5, so column 2 and row 1.
  const int column = static_cast<int>(s.alignment) % 3;
  const int row = static_cast<int>(s.alignment) / 3;
  // For 100 by 40 with the pivot at 0.5, 0.5, left is -50 and top is 20; a block 20 high in the
  // middle row then starts at 10.
  const float left = -s.pivot.x * s.extents.x;
  const float top = (1 - s.pivot.y) * s.extents.y;
  const float blockTop = top - (s.extents.y - height_) * (row == 0 ? 0.f : row == 1 ? 0.5f : 1.f);
  const std::vector<bool> tag =
      s.richText ? RichTextTagMask(cps) : std::vector<bool>(cps.size(), false);
  for (size_t k = 0; k < lines_.size(); ++k) {
    TextLine& l = lines_[k];
    l.topY = blockTop - step * float(k);
    l.height = lineHeight;
    float x = left + (s.extents.x - l.width) * (column == 0 ? 0.f : column == 1 ? 0.5f : 1.f);
    const float baseline = l.topY - ascent;
    for (int i = l.startCharIdx; i < l.startCharIdx + l.charCount; ++i) {
      float a = layout.advances[i];
      if (!IsSpace(cps[i]) && !tag[i])
        quads_.push_back({cps[i], i, Rect{x, baseline - descent, a, ascent + descent}});
      x += a;
    }
  }
  return true;
}

float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& s) {
  TextGenerationSettings unwrapped = s;
  unwrapped.wrap = false;
  TextGenerator g;
  g.Populate(text, unwrapped);
  return g.width();
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& s) {
  TextGenerator g;
  g.Populate(text, s);
  return g.height();
}

}  // namespace kiln
