/*
 * Checks how text is measured and broken into lines, with expected widths and heights computed
 * from the font itself at run time rather than hard-coded. The fixture builds an engine with one
 * 200 by 50 label and a font from the system; without that font the test bodies do not run. Some
 * tests ask the text component for its preferred size after changing one property. Others copy its
 * generation settings, alter the extents or alignment, and inspect the lines and quads that a
 * separate generator makes from them. UTF-8 decoding is tested on its own, without the fixture.
 */
#include "kiln/ui/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<Font> LoadDejaVu() {
  std::ifstream in(kDejaVu, std::ios::binary);
  // If the file cannot be opened the two iterators compare equal at once, so FromBytes receives an
  // empty vector.
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  auto font = Font::FromBytes("DejaVuSans", std::move(bytes), error);
  EXPECT_TRUE(font) << kDejaVu << ": " << error;
  return font;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = LoadDejaVu();
    if (!font) GTEST_SKIP() << "needs the DejaVu font (package fonts-dejavu-core)";
    auto* go = engine.CreateGameObject<RectTransform>("label");
    rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetSizeDelta({200, 50});
    text = go->AddComponent<Text>();
    text->SetFont(font);
    text->SetFontSize(20);
  }
  // Reference width for the tests: the plain sum of the advances, with no kerning between pairs,
  // so the measured code has to add up glyphs the same way.
  float Advances(std::u32string_view s, float size = 20) const {
    float w = 0;
    for (char32_t c : s) w += font->Advance(c, size);
    return w;
  }

  std::shared_ptr<Font> font;
  // Declared before the engine, which is given its address, so the clock is destroyed after it.
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  RectTransform* rt = nullptr;
  Text* text = nullptr;
};

TEST_F(TextTest, PreferredWidthIsTheWidestLineMeasuredWithTheFont) {
  text->SetText("Hi");
  const float hi = text->preferredWidth();
  EXPECT_FLOAT_EQ(hi, Advances(U"Hi"));
  EXPECT_GT(hi, 0);

  text->SetText("Hi there, a much longer line than the rectangle");
  EXPECT_FLOAT_EQ(text->preferredWidth(),
                  Advances(U"Hi there, a much longer line than the rectangle"));
  EXPECT_GT(text->preferredWidth(), rt->rect().width);  // wrapping does not narrow it

  text->SetText("short\nthe longest line\nmid");
  EXPECT_FLOAT_EQ(text->preferredWidth(), Advances(U"the longest line"));

  // The text is not set again: a new font size alone has to change the measured width.
  text->SetFontSize(40);
  EXPECT_FLOAT_EQ(text->preferredWidth(), Advances(U"the longest line", 40));
}

TEST_F(TextTest, PreferredHeightGrowsWithWrappedAndExplicitLines) {
  const float line = font->LineHeight(20);
  EXPECT_FLOAT_EQ(text->preferredHeight(), 0);  // no text, no lines
  text->SetText("one line");
  EXPECT_FLOAT_EQ(text->preferredHeight(), line);
  text->SetText("one line\ntwo lines");
  EXPECT_FLOAT_EQ(text->preferredHeight(), 2 * line);

  std::string words;
  float last = 0;
  // Each step adds five characters, 60 by the end. Most words still fit on the current line, so
  // the height may stay equal from one step to the next but must not shrink.
  for (int n = 0; n < 12; ++n) {
    words += "word ";
    text->SetText(words);
    float h = text->preferredHeight();
    EXPECT_GE(h, last);
    last = h;
  }
  EXPECT_GT(last, 2 * line);  // 60 characters do not fit on one 200-wide line

  text->SetHorizontalOverflow(Text::HorizontalWrapMode::Overflow);
  EXPECT_FLOAT_EQ(text->preferredHeight(), line);

  text->SetHorizontalOverflow(Text::HorizontalWrapMode::Wrap);
  text->SetText("a\nb\nc");
  text->SetLineSpacing(1.5f);
  // Spacing scales the step to each following line, not the first line: three lines give 1 + 2 *
  // 1.5 = 4 line heights.
  EXPECT_FLOAT_EQ(text->preferredHeight(), line + 2 * 1.5f * line);
}

TEST_F(TextTest, LinesBreakAtSpacesAndSplitOnlyOverlongWords) {
  TextGenerationSettings s = text->GetGenerationSettings();
  // The extra unit keeps float rounding from pushing "alpha beta" over the limit, while " gamma"
  // still cannot fit.
  s.extents = {Advances(U"alpha beta") + 1, 100};
  TextGenerator g;
  ASSERT_TRUE(g.Populate("alpha beta gamma", s));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.lines()[0].startCharIdx, 0);
  EXPECT_EQ(g.lines()[0].charCount, 10);  // "alpha beta"
  EXPECT_FLOAT_EQ(g.lines()[0].width, Advances(U"alpha beta"));
  // The space at index 10 belongs to neither line, so the second one starts at 11.
  EXPECT_EQ(g.lines()[1].startCharIdx, 11);  // "gamma"; the breaking space is dropped
  EXPECT_EQ(g.lines()[1].charCount, 5);

  // With no space to break at, eight letters are cut into 3 + 3 + 2.
  s.extents = {Advances(U"abc") + 1, 100};
  ASSERT_TRUE(g.Populate("abcdefgh", s));
  ASSERT_EQ(g.lineCount(), 3);
  EXPECT_EQ(g.lines()[0].charCount, 3);
  EXPECT_EQ(g.lines()[1].charCount, 3);
  EXPECT_EQ(g.lines()[2].charCount, 2);
  for (const auto& l : g.lines()) EXPECT_LE(l.width, s.extents.x);

  // A narrow start carried over with a wide word: no line may end up wider than the rectangle.
  s.extents = {Advances(U"i WWW") + 0.5f, 100};
  ASSERT_TRUE(g.Populate("i WWWW i WWWWWWWWWW", s));
  EXPECT_GT(g.lineCount(), 3);
  for (const auto& l : g.lines()) EXPECT_LE(l.width, s.extents.x);
}

TEST_F(TextTest, AlignmentPlacesTheGlyphQuadsInTheRectangle) {
  // The pivot is the origin, so x runs from -100 to 100 and y from -25 at the bottom to 25 at the
  // top.
  TextGenerationSettings s = text->GetGenerationSettings();  // 200 x 50, pivot at the centre
  const float w = Advances(U"ab");
  const float ascent = font->Ascent(20), descent = font->Descent(20);

  s.alignment = TextAnchor::UpperLeft;
  TextGenerator g;
  ASSERT_TRUE(g.Populate("ab", s));
  ASSERT_EQ(g.quads().size(), 2u);
  EXPECT_FLOAT_EQ(g.quads()[0].rect.x, -100);
  EXPECT_FLOAT_EQ(g.quads()[0].rect.yMax(), 25);
  EXPECT_FLOAT_EQ(g.quads()[0].rect.height, ascent + descent);
  EXPECT_FLOAT_EQ(g.quads()[1].rect.x, -100 + font->Advance(U'a', 20));

  s.alignment = TextAnchor::MiddleCenter;
  ASSERT_TRUE(g.Populate("ab", s));
  EXPECT_FLOAT_EQ(g.quads()[0].rect.x, -w / 2);
  // The single line is centred on y = 0, which puts its top half a line height above.
  EXPECT_FLOAT_EQ(g.lines()[0].topY, font->LineHeight(20) / 2);

  s.alignment = TextAnchor::LowerRight;
  ASSERT_TRUE(g.Populate("a b", s));
  EXPECT_EQ(g.quads().size(), 2u);  // no quad for the space
  EXPECT_FLOAT_EQ(g.quads()[1].rect.xMax(), 100);
  // The line rests on the bottom edge at -25, so its top is one line height higher.
  EXPECT_FLOAT_EQ(g.lines()[0].topY, -25 + font->LineHeight(20));
}

TEST_F(TextTest, NoFontMeasuresNothing) {
  text->SetFont(nullptr);
  text->SetText("anything");
  EXPECT_FLOAT_EQ(text->preferredWidth(), 0);
  EXPECT_FLOAT_EQ(text->preferredHeight(), 0);
  EXPECT_FALSE(text->Generate().Populate("x", text->GetGenerationSettings()));
}

TEST(Utf8Test, DecodesAndReplacesMalformedBytes) {
  // Sequences of one, two, three and four bytes, each decoding to one code point.
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), U"a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(DecodeUtf8("x\xFFy"), U"x\uFFFDy");
  // Replacement is per byte, not per sequence: two bad bytes give two U+FFFD.
  EXPECT_EQ(DecodeUtf8("\xE4\xB8"), U"\uFFFD\uFFFD");  // cut short
  EXPECT_EQ(DecodeUtf8("\xC0\x80"), U"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace kiln
