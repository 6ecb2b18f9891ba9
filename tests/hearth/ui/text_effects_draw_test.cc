// Texts drawn through the mesh-modifier stream: a bitmap font's characters from its texture,
// OutlineEx's copies under the glyphs and FontGradient's colours, compared with a reference.

#include <gtest/gtest.h>

#include "golden_image.h"
#include "hearth/ui/font_gradient.h"
#include "hearth/ui/outline_ex.h"
#include "kiln/bundle/asset_decoders.h"
#include "kiln/ui/ui_draw_fixture.h"

namespace hearth {
namespace {

const std::filesystem::path kGolden = HEARTH_UI_GOLDEN_DIR;

// 24 × 8 pixels: red, green and white areas of 8 × 8, the characters "1", "2" and "#".
std::shared_ptr<kiln::Font> BlockFont() {
  std::vector<std::uint32_t> px(24 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) px[y * 24 + x] = x < 8 ? 0xff0000ff : x < 16 ? 0x00ff00ff : ~0u;
  auto texture = kiln::test::MakeTexture(24, 8, px);
  const std::string json = R"({"texture": "blocks.png", "size": 8, "ascent": 8,
      "glyphs": [{"char": "1", "rect": [0, 0, 8, 8], "advance": 10},
                 {"char": "2", "rect": [8, 0, 8, 8], "advance": 10},
                 {"char": "#", "rect": [16, 0, 8, 8], "advance": 10}]})";
  auto result = kiln::DecodeAsset(
      "blocks", kiln::AssetType::BitmapFont, {json.begin(), json.end()},
      [&](const std::string& path) { return path == "blocks.png" ? texture : nullptr; });
  EXPECT_TRUE(result.asset) << result.error;
  return std::dynamic_pointer_cast<kiln::Font>(result.asset);
}

class TextEffectsDrawTest : public kiln::test::UiDrawTest {
 protected:
  kiln::Text* AddText(kiln::Vector2 at, kiln::Vector2 size, std::string s, int fontSize,
                      std::shared_ptr<kiln::Font> f = nullptr) {
    auto* text = Node("text", canvas, at, size)->AddComponent<kiln::Text>();
    text->SetText(std::move(s));
    text->SetFontSize(fontSize);
    if (f) text->SetFont(std::move(f));
    return text;
  }
};

TEST_F(TextEffectsDrawTest, BitmapFontOutlineAndGradientMatchTheReference) {
  ASSERT_NO_FATAL_FAILURE(Start(160, 64));
  auto blocks = BlockFont();
  ASSERT_TRUE(blocks);
  // At twice the font's size: 16 × 16 characters 20 apart, along the rectangle's top.
  AddText({4, 40}, {90, 16}, "1212", 16, blocks);
  auto* shaded = AddText({4, 4}, {120, 32}, "##", 32, blocks);
  auto* gradient = shaded->gameObject()->AddComponent<FontGradient>();
  gradient->topColor = {1, 0, 0, 1};
  gradient->bottomColor = {0, 0, 1, 1};
  AddImage(canvas, {100, 36}, {56, 26}, {0.5f, 0.5f, 0.5f, 1});
  auto* outlined = AddText({104, 38}, {50, 22}, "Hi", 18);
  auto* outline = outlined->gameObject()->AddComponent<OutlineEx>();
  outline->OutlineWidth = 2;
  Frame();
  golden::ExpectMatches(golden::Read(*renderer), kGolden / "text_effects.png", 8, 4);

  // Spot checks that do not depend on the reference (y from the top).
  EXPECT_EQ(Pixel(12, 16), 0xff0000ffu) << "the first character's area of the texture";
  EXPECT_EQ(Pixel(32, 16), 0x00ff00ffu) << "the second one, an advance of 20 further";
  EXPECT_EQ(Pixel(22, 16), 0x000000ffu) << "the gap between them";
  const std::uint32_t top = Pixel(20, 29), bottom = Pixel(20, 59);
  EXPECT_GT(top >> 24, 0xe0u) << std::hex << top;  // red above
  EXPECT_LT((top >> 8) & 0xff, 0x20u) << std::hex << top;
  EXPECT_GT((bottom >> 8) & 0xff, 0xe0u) << std::hex << bottom;  // blue below
  EXPECT_LT(bottom >> 24, 0x20u) << std::hex << bottom;
  int black = 0;
  for (int y = 2; y < 28; ++y)
    for (int x = 100; x < 156; ++x) black += Pixel(x, y) == 0x000000ffu;
  EXPECT_GT(black, 20) << "the outline shows on the gray";

  // Eight copies of each of the two glyphs: 16 more quads than without the outline.
  ui->Collect(nullptr);
  const int with = ui->quadCount();
  outline->SetEnabled(false);
  ui->Collect(nullptr);
  EXPECT_EQ(with - ui->quadCount(), 16);
}

}  // namespace
}  // namespace hearth
