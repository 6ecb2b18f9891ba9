#pragma once
// Lays out a UTF-8 string with a font: breaks it into lines (at '\n', and when wrapping at
// spaces or between CJK characters, splitting a word only when it alone is wider than the
// line), aligns the lines in the given extents and yields one quad per visible character.
// Measures come from the font's real metrics (advances, ascent, descent, line height); there
// is no kerning. Coordinates are in the text rectangle's local space with y up, the origin at
// the rectangle's pivot. Plain value; safe to use from any thread on its own data.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/core/math.h"

namespace kiln {

class Font;

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

// Every anchor under its name, for text descriptions and the script binding.
inline constexpr std::pair<const char*, TextAnchor> kTextAnchorNames[] = {
    {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
    {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
    {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
    {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
    {"LowerRight", TextAnchor::LowerRight}};

struct TextGenerationSettings {
  std::shared_ptr<Font> font;
  int fontSize = 14;
  float lineSpacing = 1;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;           // break lines wider than extents.x
  Vector2 extents{0, 0};      // the rectangle's size
  Vector2 pivot{0.5f, 0.5f};  // the rectangle's pivot
  // Markup tags (<b>, <i>, <size=…>, <color=…>, <material=…> and their ends) take no room
  // and draw nothing.
  bool richText = false;
};

struct TextLine {
  int startCharIdx = 0;  // index into the code points
  int charCount = 0;     // code points on the line, the breaking space or '\n' excluded
  float width = 0;
  float topY = 0;  // top of the line
  float height = 0;
};

struct GlyphQuad {
  char32_t codepoint = 0;
  int charIdx = 0;
  Rect rect;  // advance wide, ascent + descent high
};

class TextGenerator {
 public:
  // Lays the text out; false when there is no font (nothing is produced then).
  bool Populate(std::string_view text, const TextGenerationSettings& settings);

  const std::vector<TextLine>& lines() const { return lines_; }
  const std::vector<GlyphQuad>& quads() const { return quads_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  // The widest line and the height of all lines of the last Populate.
  float width() const { return width_; }
  float height() const { return height_; }

  // Width of the widest line without wrapping.
  static float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  // Height of all lines, wrapped at extents.x when `wrap` is on.
  static float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

 private:
  std::vector<TextLine> lines_;
  std::vector<GlyphQuad> quads_;
  float width_ = 0, height_ = 0;
};

// Which code points belong to a markup tag (see TextGenerationSettings::richText).
std::vector<bool> RichTextTagMask(const std::u32string& cps);

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace kiln
