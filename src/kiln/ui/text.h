#pragma once
// A UI text: a string drawn with a font inside the rectangle. Preferred sizes are measured
// with the font's real metrics: the width of the widest line without wrapping, and the height
// of the lines wrapped at the rectangle's width (when horizontal wrapping is on). Without a
// font both are 0. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "kiln/ui/graphic.h"
#include "kiln/ui/mesh_modifier.h"
#include "kiln/ui/text_draw_cache.h"
#include "kiln/ui/text_generator.h"

namespace kiln {

class Text : public Graphic {
 public:
  enum class HorizontalWrapMode { Wrap, Overflow };

  const std::string& text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::shared_ptr<Font>& font() const { return font_; }
  void SetFont(std::shared_ptr<Font> font) { font_ = std::move(font); }
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size) { fontSize_ = size; }
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a) { alignment_ = a; }
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float s) { lineSpacing_ = s; }
  HorizontalWrapMode horizontalOverflow() const { return horizontalOverflow_; }
  void SetHorizontalOverflow(HorizontalWrapMode m) { horizontalOverflow_ = m; }
  // Markup tags take no room and draw nothing (TextGenerationSettings::richText).
  bool supportRichText() const { return richText_; }
  void SetSupportRichText(bool on) { richText_ = on; }

  [[nodiscard]] float preferredWidth() const;
  [[nodiscard]] float preferredHeight() const;
  // The settings for laying the text out in the current rectangle.
  [[nodiscard]] TextGenerationSettings GetGenerationSettings() const;
  // The layout in the current rectangle.
  [[nodiscard]] TextGenerator Generate() const;
  // The glyphs of a layout as a triangle stream in local space, 6 vertices per glyph (bottom-
  // left, top-left, top-right, top-right, bottom-right, bottom-left of its advance box, in the
  // text's colour), glyphs in text order, after every enabled IMeshModifier on the object.
  void PopulateGlyphStream(const TextGenerator& layout, std::vector<UIVertex>& stream) const;
  // Runs every enabled IMeshModifier on the object over a glyph stream, in component order.
  void ModifyGlyphStream(std::vector<UIVertex>& stream) const;
  // The canvas renderer's cache of this text's glyph pictures.
  TextDrawCache& drawCache() const { return drawCache_; }

 private:
  std::string text_;
  std::shared_ptr<Font> font_;
  int fontSize_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float lineSpacing_ = 1;
  HorizontalWrapMode horizontalOverflow_ = HorizontalWrapMode::Wrap;
  bool richText_ = true;
  mutable TextDrawCache drawCache_;
};

}  // namespace kiln
