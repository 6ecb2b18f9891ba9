// TextEx.SeleCtFont takes a bitmap font from the bundles by name.

#include <gtest/gtest.h>

#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/ui/text_ex.h"
#include "kiln/ui/rect_transform.h"
#include "test_media.h"

namespace hearth::test {
namespace {

constexpr const char* kFont = "Assets/UI/BitMapFont/num.fontsettings";

class TextExFontTest : public AssetsTest {
 protected:
  // Only the font is listed in the manifest. Its texture is found through the path in the font's
  // JSON, inside the same bundle, so the two paths must agree.
  TextExFontTest() {
    Registry();
    const auto png = kiln::testing::MakePng(16, 8);
    WriteBundle("fonts.kiln3d", {{kFont, kiln::AssetType::BitmapFont,
                                  R"({"texture": "Assets/UI/BitMapFont/num.png", "size": 8,
                      "glyphs": [{"char": "7", "rect": [0, 0, 8, 8]}]})"},
                                 {"Assets/UI/BitMapFont/num.png", kiln::AssetType::Texture2D,
                                  std::string(png.begin(), png.end())}});
    Assets::OnLoadManifest(ManifestBuilder().Asset(kFont, "fonts.kiln3d").manifest());
  }
};

TEST_F(TextExFontTest, SeleCtFontMakesTheNamedBitmapFontTheTextsFont) {
  auto* go = engine_.CreateGameObject<kiln::RectTransform>("label");
  auto* text = go->AddComponent<TextEx>();
  // The bare name is expanded to the path in kFont, and the font is usable as soon as the call
  // returns.
  text->SeleCtFont("num");
  ASSERT_TRUE(text->font());
  ASSERT_TRUE(text->font()->bitmap());
  EXPECT_TRUE(text->font()->HasGlyph(U'7'));
  text->SetText("77");
  text->SetFontSize(16);
  // The glyph gives no advance, so its width of 8 serves. Size 16 is twice the font's 8, making 16
  // for each character and 32 for "77".
  EXPECT_FLOAT_EQ(text->preferredWidth(), 32) << "measured with the bitmap font's advances";
  auto& requests = Assets::requests().assets();
  ASSERT_EQ(requests.size(), 1u);
  // The single reference keeps the font loaded while the text uses it.
  EXPECT_EQ(requests.Find(requests.keyAt(0))->refCount, 1) << "the font's request is kept";

  text->SeleCtFont("missing");
  EXPECT_EQ(text->font(), nullptr) << "a missing font leaves the text without one";
}

}  // namespace
}  // namespace hearth::test
