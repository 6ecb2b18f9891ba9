#include "kiln/render/glyph_atlas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden_image.h"
#include "kiln/ui/ui_draw_fixture.h"

// A small glyph atlas under long runs of changing Chinese text: it stays bounded and every
// frame still draws every character.
namespace kiln {
namespace {

// Common characters, three bytes each in UTF-8.
constexpr const char* kHanzi =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面"
    "公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情"
    "部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北";

std::string Chars(int first, int count) {
  const std::string all = kHanzi;
  return all.substr(size_t(first) * 3, size_t(count) * 3);
}

class GlyphAtlasTest : public test::UiDrawTest {
 protected:
  void UseAtlas(int size) {
    ui.reset();
    ui = std::make_unique<CanvasRenderer>(*renderer, font, size);
  }
  Text* Label() {
    auto* text = Node("text", canvas, {0, 0}, {160, 48})->AddComponent<Text>();
    text->SetFontSize(18);
    text->SetAlignment(TextAnchor::MiddleCenter);
    return text;
  }
};

TEST_F(GlyphAtlasTest, ChangingTextsKeepDrawingInASmallAtlas) {
  ASSERT_NO_FATAL_FAILURE(Start(160, 48));
  UseAtlas(128);  // room for about 45 glyphs of 18 px
  std::vector<std::string> warnings;
  auto sub = engine.log().OnMessage([&](std::string_view text, std::string_view, LogType t) {
    if (t == LogType::Warning) warnings.emplace_back(text);
  });
  Text* text = Label();
  const int total = int(std::string(kHanzi).size() / 3);
  int maxGlyphs = 0;
  for (int first = 0; first + 6 <= total; first += 5) {  // one character shared with the last
    text->SetText(Chars(first, 6));
    Frame();
    ASSERT_EQ(ui->quadCount(), 6) << "frame of " << Chars(first, 6);
    maxGlyphs = std::max(maxGlyphs, ui->atlas().glyphCount());
  }
  EXPECT_GE(ui->atlas().compactions(), 2);
  EXPECT_LT(maxGlyphs, 60);  // what one 128-px atlas holds, not the 192 characters shown
  EXPECT_TRUE(warnings.empty());

  // What the small atlas drew after all that is what a fresh large one draws.
  text->SetText(Chars(total - 6, 6));
  Frame();
  const golden::Frame small = golden::Read(*renderer);
  UseAtlas(2048);
  Frame();
  const golden::Frame large = golden::Read(*renderer);
  EXPECT_EQ(ui->atlas().compactions(), 0);
  EXPECT_EQ(small.rgba, large.rgba);
}

TEST_F(GlyphAtlasTest, APassWiderThanTheAtlasDrawsWhatFitsAndWarnsOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(160, 48));
  UseAtlas(64);  // about 9 glyphs
  std::vector<std::string> warnings;
  auto sub = engine.log().OnMessage([&](std::string_view text, std::string_view, LogType t) {
    if (t == LogType::Warning) warnings.emplace_back(text);
  });
  Text* text = Label();
  text->SetText(Chars(0, 20));
  Frame();
  EXPECT_GT(ui->quadCount(), 0);
  EXPECT_LT(ui->quadCount(), 20);
  Frame();
  EXPECT_EQ(warnings, std::vector<std::string>{"glyph atlas full: some characters are not drawn"});
  // A shorter text fits again.
  text->SetText(Chars(30, 4));
  Frame();
  EXPECT_EQ(ui->quadCount(), 4);
}

}  // namespace
}  // namespace kiln
