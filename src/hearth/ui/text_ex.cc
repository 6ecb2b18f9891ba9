/*
 * Fills the text from the localization table on reading and on language broadcasts, and spreads
 * the glyphs when the mesh is modified. The spacing depends on LineGlyphCounts counting glyphs
 * exactly as the mesh orders its six-vertex quads, since ModifyMesh finds a glyph's vertices by
 * that running count.
 */
#include "hearth/ui/text_ex.h"

#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/ui/localization.h"
#include "hearth/ui/localization_manager.h"
#include "kiln/core/engine.h"

namespace hearth {

const std::string& TextEx::GetText() {
  if (IsOpenLocalize) SetText(Localization::Get(KeyString));
  return text();
}

void TextEx::OnLocalize() {
  if (IsOpenLocalize) SetText(Localization::Get(KeyString));
}

void TextEx::SeleCtFont(const std::string& name) {
  auto request =
      resfw::Assets::LoadAsset("Assets/UI/BitMapFont/" + name + ".fontsettings",
                               kiln::AssetType::BitmapFont, false, resfw::LOADPRIORITY_NORMAL);
  auto font = request ? std::dynamic_pointer_cast<kiln::Font>(request->asset) : nullptr;
  if (auto* text = gameObject()->GetComponent<kiln::Text>()) text->SetFont(std::move(font));
}

void TextEx::OnEnable() {
  // The flag is read when the component is enabled, so turning it on later does not subscribe
  // until the next enable.
  if (IsOpenLocalize)
    localize_ = LocalizationManager::OnLocalize().Subscribe([this] { OnLocalize(); });
}

void TextEx::OnDisable() {
  localize_ = {};
}

std::vector<int> TextEx::LineGlyphCounts(std::string_view text, const kiln::TextGenerator& layout,
                                         bool richText) {
  const std::u32string cps = kiln::DecodeUtf8(text);
  // The mask and startCharIdx index code points, not bytes, which is why the text is decoded
  // first.
  const std::vector<bool> tag =
      richText ? kiln::RichTextTagMask(cps) : std::vector<bool>(cps.size(), false);
  const auto& lines = layout.lines();
  std::vector<int> counts;
  for (size_t k = 0; k < lines.size(); ++k) {
    const size_t from = static_cast<size_t>(lines[k].startCharIdx);
    // The next line's start is this line's end; the last line runs to the end of the text.
    const size_t to =
        k + 1 < lines.size() ? static_cast<size_t>(lines[k + 1].startCharIdx) : cps.size();
    int n = 0;
    for (size_t i = from; i < to && i < cps.size(); ++i) {
      const char32_t c = cps[i];
      const bool blank = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x3000;
      if (!blank && !tag[i]) ++n;
    }
    counts.push_back(n);
  }
  return counts;
}

void TextEx::ModifyMesh(std::vector<kiln::UIVertex>& stream) {
  const float s = m_characterSpacing;
  if (s == 0) return;
  float f = 0;
  switch (static_cast<int>(alignment()) % 3) {
    case 0:
      f = 0;
      break;
    case 1:
      f = 0.5f;
      break;
    case 2:
      f = 1;
      break;
    default:
      engine().log().Error("Invalid Convertions Here!");
  }
  const kiln::TextGenerator layout = Generate();
  size_t glyph = 0;
  for (int n : LineGlyphCounts(text(), layout, supportRichText())) {
    for (int j = 0; j < n; ++j, ++glyph) {
      // Three centred glyphs with s = 2 move by -3, -1 and 1.
      const float offset = s * float(j) - f * (s * float(n));
      // The bound on stream.size() matters when the mesh holds fewer quads than the counted
      // glyphs.
      for (size_t v = glyph * 6; v < glyph * 6 + 6 && v < stream.size(); ++v)
        stream[v].position.x += offset;
    }
  }
}

}  // namespace hearth
