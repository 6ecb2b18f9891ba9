#pragma once
// A UI text that can take its string from the localization table (and follow language
// changes while enabled), and add `m_characterSpacing` between the glyphs of each line: the
// j-th glyph of a line of n glyphs moves right by s × j − f × s × n, f being 0, 0.5 or 1 for
// left, centred and right alignment, so centred text stays centred. Blanks and markup tags
// (`m_RichTextRegexPatterns`, when rich text is on) are not glyphs. It can take a bitmap font
// by name. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/event.h"
#include "kiln/ui/mesh_modifier.h"
#include "kiln/ui/text.h"

namespace hearth {

class TextEx : public kiln::Text, public kiln::IMeshModifier {
 public:
  static constexpr std::string_view m_RichTextRegexPatterns =
      "<b>|</b>|<i>|</i>|<size=.*?>|</size>|<color=.*?>|</color>|<material=.*?>|</material>";

  std::string KeyString;
  bool IsOpenLocalize = false;
  float m_characterSpacing = 0;

  // The `text` scripts read: with IsOpenLocalize, the localized KeyString (stored first).
  const std::string& GetText();
  void OnLocalize();
  // Makes the bitmap font "Assets/UI/BitMapFont/" + name + ".fontsettings" (loaded at once,
  // priority 1, its request kept for good) this text's font; a missing one leaves no font.
  void SeleCtFont(const std::string& name);

  void ModifyMesh(std::vector<kiln::UIVertex>& stream) override;
  // The glyphs of each line of `layout` as the spacing counts them.
  static std::vector<int> LineGlyphCounts(std::string_view text, const kiln::TextGenerator& layout,
                                          bool richText);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  kiln::Subscription localize_;
};

}  // namespace hearth
