/*
 * Checks TextEx with layouts from the real text generator, and DynamicTextItem, which measures
 * through a TextEx. Spacing is judged by generating one layout, emitting its vertices with and
 * without spacing and comparing positions, so results do not depend on the font's own metrics. The
 * localization test replaces the static language table and then fires the static event, as both
 * steps are needed before an enabled text changes.
 */
#include "hearth/ui/text_ex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/dynamic_text_item.h"
#include "hearth/ui/localization.h"
#include "hearth/ui/localization_manager.h"
#include "kiln/core/engine.h"
#include "kiln/ui/default_font.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

// Texts laid out with the default UI font through the real generator.
class TextExTest : public ::testing::Test {
 protected:
  // The font loads once for the suite: it is slow under the sanitizers.
  static void SetUpTestSuite() {
    std::string error;
    // A failed load leaves the pointer null and the message unread; tests that depend on glyphs
    // assert the font first.
    sharedFont = kiln::LoadDefaultUiFont(error);
  }
  // Releases the font at the end of the suite instead of leaving it to static destruction.
  static void TearDownTestSuite() { sharedFont.reset(); }

  TextExTest() {
    canvas = engine.CreateGameObject<kiln::RectTransform>("Canvas");
    canvas->AddComponent<kiln::Canvas>();
  }
  // The default width keeps the short test strings from wrapping; a narrow one is passed where
  // wrapping is wanted.
  TextEx* NewText(std::string text, kiln::TextAnchor alignment, float width = 400) {
    auto* go = engine.CreateGameObject<kiln::RectTransform>("txt");
    auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
    rt->SetParent(canvas->transform(), false);
    rt->SetSizeDelta({width, 100});
    auto* t = go->AddComponent<TextEx>();
    t->SetFont(font);
    t->SetFontSize(20);
    t->SetAlignment(alignment);
    t->SetText(std::move(text));
    return t;
  }
  // How far each glyph's six vertices moved against the stream without spacing (all six must
  // move together).
  std::vector<float> Offsets(TextEx& t, float spacing) {
    // Both streams come from this one layout, so a difference in position can only stem from the
    // spacing. The text keeps the last spacing when the helper returns.
    const kiln::TextGenerator layout = t.Generate();
    std::vector<kiln::UIVertex> plain, spaced;
    t.m_characterSpacing = 0;
    t.PopulateGlyphStream(layout, plain);
    t.m_characterSpacing = spacing;
    t.PopulateGlyphStream(layout, spaced);
    EXPECT_EQ(plain.size(), spaced.size());
    std::vector<float> out;
    for (size_t g = 0; g * 6 < plain.size(); ++g) {
      // The glyph's first vertex sets the expected shift and all six are held to it, since a
      // vertex left behind would stretch the character.
      const float d = spaced[g * 6].position.x - plain[g * 6].position.x;
      for (size_t v = g * 6; v < g * 6 + 6; ++v)
        EXPECT_FLOAT_EQ(spaced[v].position.x - plain[v].position.x, d);
      out.push_back(d);
    }
    return out;
  }

  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime runtime{engine};
  static inline std::shared_ptr<kiln::Font> sharedFont;
  // Copied for each test after the suite's setup has run, so it holds the loaded font.
  std::shared_ptr<kiln::Font> font = sharedFont;
  kiln::GameObject* canvas;
};

TEST_F(TextExTest, SpacingSpreadsEachLineAroundItsAlignment) {
  ASSERT_NE(font, nullptr);
  using V = std::vector<float>;
  // With spacing s and n glyphs in a line, glyph i moves by i·s on the left, i·s − n·s/2 in the
  // centre and i·s − n·s on the right. For five centred glyphs and s = 2 that is −5, −3, −1, 1, 3.
  // Each line has its own n: "A" over "BC" gives −1, then −2 and 0.
  struct Case {
    const char* text;
    kiln::TextAnchor alignment;
    V offsets;
  } cases[] = {
      {"ABCDE", kiln::TextAnchor::MiddleCenter, {-5, -3, -1, 1, 3}},
      {"ABCDE", kiln::TextAnchor::UpperLeft, {0, 2, 4, 6, 8}},
      {"ABC", kiln::TextAnchor::LowerRight, {-6, -4, -2}},
      // Blanks and tags are no glyphs: the line counts A, B and C.
      {"<b>AB</b> C", kiln::TextAnchor::MiddleCenter, {-3, -1, 1}},
      {"<color=#ff0000>A</color>\nBC", kiln::TextAnchor::UpperCenter, {-1, -2, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Offsets(*NewText(c.text, c.alignment), 2), c.offsets) << c.text;

  // No spacing: exactly the plain stream.
  TextEx* t = NewText("A B", kiln::TextAnchor::MiddleCenter);
  // The first stream uses the spacing a new TextEx starts with, the second an explicit 0, so
  // equality also pins the default.
  std::vector<kiln::UIVertex> a, b;
  t->PopulateGlyphStream(t->Generate(), a);
  t->m_characterSpacing = 0;
  t->PopulateGlyphStream(t->Generate(), b);
  // Two letters of six vertices each; the blank between them emits none.
  ASSERT_EQ(a.size(), 12u);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].position, b[i].position);

  // Two letters inside a bold pair count 2; without rich text the tags count too.
  TextEx* bold = NewText("<b>xy</b>", kiln::TextAnchor::UpperLeft);
  EXPECT_EQ(TextEx::LineGlyphCounts(bold->text(), bold->Generate(), true), std::vector<int>{2});
  bold->SetSupportRichText(false);
  // As plain text the string has 3 + 2 + 4 = 9 visible characters. The layout is generated again
  // because the old one was made with tags interpreted.
  EXPECT_EQ(TextEx::LineGlyphCounts(bold->text(), bold->Generate(), false), std::vector<int>{9});
}

TEST_F(TextExTest, LocalizedTextFollowsTheLanguageWhileEnabled) {
  Localization::Set("en", std::make_shared<TextTable>(TextTable{{"901", "Update"}}));
  TextEx* t = NewText("old", kiln::TextAnchor::UpperLeft);
  t->KeyString = "901";
  t->OnLocalize();  // off: nothing
  EXPECT_EQ(t->text(), "old");
  t->IsOpenLocalize = true;
  // GetText looks the key up when called, so it needs no event.
  EXPECT_EQ(t->GetText(), "Update");
  // The text was enabled before IsOpenLocalize was set, and subscribing happens on enabling, so it
  // has to go off and on again to hear the event.
  t->SetEnabled(false);
  t->SetEnabled(true);  // subscribes now that it is localized
  Localization::Set("en", std::make_shared<TextTable>(TextTable{{"901", "Mise à jour"}}));
  LocalizationManager::OnLocalize().Invoke();
  EXPECT_EQ(t->text(), "Mise à jour");
  // Disabling drops the subscription: the next event passes by and the last translation stays.
  t->SetEnabled(false);
  Localization::Set("en", std::make_shared<TextTable>(TextTable{{"901", "x"}}));
  LocalizationManager::OnLocalize().Invoke();
  EXPECT_EQ(t->text(), "Mise à jour");
}

TEST_F(TextExTest, CalSizeMeasuresAlongTheListWithItsFloor) {
  ASSERT_NE(font, nullptr);
  auto* item = engine.CreateGameObject("cell")->AddComponent<DynamicTextItem>();
  item->minHeight = 40;
  item->minWidth = 60;
  item->addHeight = 10;
  item->addWidth = 4;
  // Without a TextEx the result is the floor for the item's direction, here minHeight as items
  // start out vertical.
  EXPECT_EQ(item->CalSize("anything"), 40);  // no text to measure with
  TextEx* t = NewText("", kiln::TextAnchor::UpperLeft, 100);
  item->textEx = t;
  EXPECT_EQ(item->CalSize(""), 40);
  const float line = font->LineHeight(20);
  const std::string longText = "many words that wrap over several lines here";
  // At a width of 100 the text wraps, so its height passes the floor of 40 and addHeight is added
  // to the measured value.
  const float tall = item->CalSize(longText);
  EXPECT_GT(tall, 3 * line);
  EXPECT_FLOAT_EQ(
      tall, kiln::TextGenerator::GetPreferredHeight(longText, t->GetGenerationSettings()) + 10);
  item->type = e_Direction::Horizontal;
  // Now widths count: a lone "i" plus 4 stays under minWidth, so 60 is returned, while the long
  // text gives its preferred width plus 4.
  EXPECT_EQ(item->CalSize("i"), 60);
  EXPECT_FLOAT_EQ(item->CalSize(longText),
                  kiln::TextGenerator::GetPreferredWidth(longText, t->GetGenerationSettings()) + 4);
}

}  // namespace
}  // namespace hearth
