/*
 * Feeds encoded bytes to the decoders for pictures, sound, fonts and JSON-described assets, and
 * checks both the decoded object and the exact wording of many errors. Some tests call a format's
 * own function; the others go through DecodeAsset, which picks the decoder by asset type and
 * returns an asset or an error. Assets that refer to a texture get it through a resolver callback,
 * which returns null for a path it does not know. Sample media is generated by helpers, except the
 * font, which comes from the system.
 */
#include "kiln/bundle/asset_decoders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_media.h"

namespace kiln {
namespace {

// Turns a literal into the byte buffer the decoders take, without a terminating NUL.
std::vector<std::uint8_t> Text(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(AssetDecoders, PicturesDecodeToRgba) {
  std::string error;
  auto png = DecodeImage("p", testing::MakePng(5, 2), error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width(), 5);
  EXPECT_EQ(png->height(), 2);
  // The pixel is packed with red in the highest byte: 03, 01, 07 and FF for alpha. Red and green
  // equal x = 3 and y = 1, so swapped channels or a wrong position would show.
  EXPECT_EQ(png->PixelRGBA(3, 1), 0x030107FFu);
  auto jpg = DecodeImage("j", testing::MakeJpeg(8, 8, 200, 10, 10), error);
  ASSERT_TRUE(jpg) << error;
  EXPECT_EQ(jpg->width(), 8);
  // JPEG is lossy, so the colour is compared with a tolerance. The format has no alpha, and the
  // decoder fills it with 255.
  EXPECT_NEAR(int(jpg->rgba()[0]), 200, 4);
  EXPECT_EQ(jpg->rgba()[3], 255);
  // One input of neither format, then one for each format whose first bytes look right but whose
  // body is garbage. The last two get past format detection and must fail inside the library.
  for (auto bad : {Text("GIF89a"), Text("\x89PNG broken"), Text("\xFF\xD8\xFF\xE0 broken")}) {
    EXPECT_FALSE(DecodeImage("x", bad, error));
    EXPECT_FALSE(error.empty());
  }
}

// A picture's header is held against the limits before any pixel memory is taken: a 1.6 KB
// JPEG claiming 16384 x 16384 pixels used to cost 2 GB before it failed.
TEST(AssetDecoders, PicturesOverTheLimitsAreRefusedFromTheirHeader) {
  const std::vector<std::uint8_t> png = testing::MakePng(5, 2);
  const std::vector<std::uint8_t> jpeg = testing::MakeJpeg(8, 8, 1, 2, 3);
  // Empty limits stand for the defaults, 8192 x 8192 as the messages show. ClaimSize changes just
  // the size stated in a picture, so a tiny input can claim huge dimensions. The rows cover one
  // pixel too many (8193), a breach in width or height alone, and sizes exactly at the limit,
  // which pass.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    DecodeLimits limits;
    const char* error;  // null: decodes
  };
  const Case cases[] = {
      {"png bomb",
       testing::ClaimSize(png, 16384, 16384),
       {},
       "texture: PNG of 16384 x 16384 pixels is over the limit of 8192 x 8192"},
      {"jpeg bomb",
       testing::ClaimSize(jpeg, 16384, 16384),
       {},
       "texture: JPEG of 16384 x 16384 pixels is over the limit of 8192 x 8192"},
      {"jpeg tall",
       testing::ClaimSize(jpeg, 8, 8193),
       {},
       "texture: JPEG of 8 x 8193 pixels is over the limit of 8192 x 8192"},
      {"png wide", png, {4, 100}, "texture: PNG of 5 x 2 pixels is over the limit of 4 x 100"},
      {"png at the limit", png, {5, 2}, nullptr},
      {"jpeg tall", jpeg, {100, 7}, "texture: JPEG of 8 x 8 pixels is over the limit of 100 x 7"},
      {"jpeg at the limit", jpeg, {8, 8}, nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    auto texture = DecodeImage("p", c.bytes, error, c.limits);
    // The header check has to agree with the full decoder, in the verdict and in the text. It
    // returns an optional problem, so an empty result means accepted.
    auto header = CheckPictureHeader(c.bytes, c.limits);
    if (!c.error) {
      EXPECT_TRUE(texture) << c.what << ": " << error;
      EXPECT_FALSE(header) << c.what << ": " << *header;
      continue;
    }
    EXPECT_FALSE(texture) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // value_or makes a wrongly accepted header fail with readable text, where dereferencing an
    // empty optional would be undefined.
    EXPECT_EQ(header.value_or("accepted"), c.error) << c.what;
  }
  EXPECT_EQ(CheckPictureHeader(Text("GIF89a")), "texture: neither PNG nor JPEG");
  // rfind with position 0 tests for a prefix. What follows it is left open, because that part
  // describes the particular damage.
  EXPECT_EQ(CheckPictureHeader(Text("\x89PNG broken")).value_or("").rfind("texture: bad PNG: ", 0),
            0u);
}

// libjpeg reports by printing; a damaged picture must reach the caller's error text instead,
// and a merely truncated one decodes (the library fills the rest) without a word on stderr.
TEST(AssetDecoders, JpegProblemsComeBackAsTextNotOnStderr) {
  std::string error;
  std::vector<std::uint8_t> jpeg = testing::MakeJpeg(64, 64, 10, 200, 10);
  std::vector<std::uint8_t> truncated(jpeg.begin(),
                                      jpeg.end() - 4);  // scan data cut, no end marker
  // Twenty bytes are too few to reach any image data, so unlike the truncated picture this one
  // leaves nothing to fill in and must be refused.
  std::vector<std::uint8_t> header_only(jpeg.begin(), jpeg.begin() + 20);
  ::testing::internal::CaptureStderr();
  auto partial = DecodeImage("t", truncated, error);
  const bool refused = DecodeImage("h", header_only, error) == nullptr;
  // Capturing has to end before the first ASSERT, which could return early and leave stderr
  // redirected for later tests.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(partial) << error << " (" << jpeg.size() << " bytes)";
  EXPECT_EQ(partial->width(), 64);
  EXPECT_TRUE(refused);
  EXPECT_EQ(printed, "");
  // The refused picture was decoded last, so the text is from that call. It must also be longer
  // than the prefix, which shows that a reason was passed on.
  EXPECT_EQ(error.rfind("texture: bad JPEG: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("texture: bad JPEG: ").size()) << error;
}

TEST(AssetDecoders, OggVorbisDecodesToInterleavedSamples) {
  std::string error;
  auto clip = DecodeOggVorbis("c", testing::MakeOgg(2, 22050, 11025), error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 22050);
  // Counted per channel: the clip holds 22050 samples in all, and 11025 at 22050 Hz last 0.5 s.
  EXPECT_EQ(clip->samplesPerChannel(), 11025);
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  // Starts with the correct Ogg capture pattern, so the refusal has to come from parsing what
  // follows.
  EXPECT_FALSE(DecodeOggVorbis("c", Text("OggS nonsense"), error));
}

TEST(AssetDecoders, FontsCarryRealMetrics) {
  std::ifstream in(testing::kTestFont, std::ios::binary);
  ASSERT_TRUE(in) << "fonts-dejavu-core provides the test font";
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // A font refers to no texture, so it needs no resolver.
  auto result = DecodeAsset("DejaVuSans", AssetType::Font, bytes, nullptr);
  auto font = std::dynamic_pointer_cast<Font>(result.asset);
  ASSERT_TRUE(font) << result.error;
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  // Beyond the family name, the checks are on relations that hold for a proportional font: W is
  // wider than i, and advances grow in step with the size. Exact widths would tie the test to one
  // release of the font.
  EXPECT_GT(font->Advance(U'W', 20), font->Advance(U'i', 20));
  EXPECT_NEAR(font->Advance(U'a', 40), 2 * font->Advance(U'a', 20), 1e-3);
  EXPECT_GT(font->Ascent(20), 0);
  // Descent is a positive distance below the baseline, not a negative coordinate.
  EXPECT_GT(font->Descent(20), 0);
  EXPECT_FALSE(DecodeAsset("f", AssetType::Font, Text("not a font"), nullptr).asset);
}

// An empty entry has no buffer at all; every decoder must refuse it (only text may be empty).
TEST(AssetDecoders, EmptyBytesAreRefusedByEveryDecoder) {
  // Covers the type values 1 to 11 by number. A type added after 11 is not reached until this
  // bound is raised.
  for (int t = 1; t <= 11; ++t) {
    auto type = static_cast<AssetType>(t);
    auto result = DecodeAsset("e", type, {}, nullptr);
    if (type == AssetType::TextAsset) {
      EXPECT_TRUE(result.asset);
    } else {
      EXPECT_FALSE(result.asset) << t;
      EXPECT_FALSE(result.error.empty()) << t;
    }
  }
}

TEST(AssetDecoders, JsonDescribedAssets) {
  // 8 x 8 pixels of 4 bytes make the 256 bytes. The resolver returns this same object, so the
  // sprites can be compared with it by pointer.
  auto texture = std::make_shared<Texture2D>("t", 8, 8, std::vector<std::uint8_t>(256));
  TextureResolver textures = [&](const std::string& path) {
    return path == "atlas.png" ? texture : nullptr;
  };
  auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(
      DecodeAsset(
          "a", AssetType::SpriteAtlas,
          Text(R"({"texture":"atlas.png","sprites":[{"name":"x","rect":[0,0,4,4]},{"name":"y"}]})"),
          textures)
          .asset);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->spriteCount(), 2);
  EXPECT_EQ(atlas->GetSprite("y")->rect().width, 8) << "a sprite without rect covers the texture";
  EXPECT_EQ(atlas->GetSprite("x")->texture(), texture);

  auto material = std::dynamic_pointer_cast<Material>(
      DecodeAsset(
          "m", AssetType::Material,
          Text(R"({"shader":"UI/Default","floats":{"_A":0.5},"vectors":{"_Clip":[1,2,3,4]}})"),
          textures)
          .asset);
  ASSERT_TRUE(material);
  // The clone must have its own data: writing 1 to the copy leaves 0.5 in the original.
  auto copy = material->Clone();
  copy->data().floats["_A"] = 1;
  EXPECT_EQ(material->data().floats.at("_A"), 0.5f) << "a clone does not touch the shared material";
  EXPECT_EQ(material->data().vectors.at("_Clip")[3], 4.f);

  // Errors are compared in full, offsets included. In the first Prefab row the stray parenthesis
  // is at offset 5. Nesting is allowed to a depth of 1000, so with brackets alone the one at
  // offset 1000 is the first refused. In the Scene row the object takes one level and its opening
  // five characters, 999 brackets fit at offsets 5 to 1003, and the one at 1004 is refused.
  struct Bad {
    AssetType type;
    std::string json;
    const char* error;
  } bad[] = {
      {AssetType::Sprite, R"({"texture":"other.png"})",
       "sprite: texture not in the bundle: other.png"},
      {AssetType::Sprite, R"({"texture":"atlas.png","rect":[1]})",
       "sprite: rect must be four numbers"},
      {AssetType::Material, R"({"floats":{}})", "material: no shader"},
      {AssetType::Shader, R"([])", "Shader: not a JSON object"},
      {AssetType::Prefab, R"({"a":)", "tree: not valid JSON: Invalid value. (offset 5)"},
      {AssetType::Prefab, R"([])", "tree: not a JSON object"},
      // 600 KB of nesting overflowed the parser's stack: a damaged download crashed every start.
      {AssetType::Sprite, std::string(300'000, '[') + std::string(300'000, ']'),
       "Sprite: not valid JSON: nesting too deep (offset 1000)"},
      {AssetType::Scene, "{\"a\":" + std::string(600'000, '['),
       "tree: not valid JSON: nesting too deep (offset 1004)"},
  };
  for (auto& b : bad) {
    auto r = DecodeAsset("x", b.type, Text(b.json), textures);
    // The message shows the first 40 characters, as two of the rows hold 600,000 brackets.
    EXPECT_FALSE(r.asset) << b.json.substr(0, 40);
    EXPECT_EQ(r.error, b.error);
  }
}

// A bitmap font: metrics and advances at its own size scale to the size asked for, and every
// character names an area inside its texture.
TEST(AssetDecoders, BitmapFontsScaleTheirCharactersFromTheirTexture) {
  // 32 x 16 pixels of 4 bytes make the 2048 bytes. Glyph areas below are held against this size.
  auto texture = std::make_shared<Texture2D>("digits", 32, 16, std::vector<std::uint8_t>(2048));
  TextureResolver textures = [&](const std::string& path) {
    return path == "Assets/UI/BitMapFont/digits.png" ? texture : nullptr;
  };
  // A character may be given as a string or as its code: 26356 is U+66F4, the character looked up
  // further down. The first glyph leaves out its advance and the second its offset, to exercise
  // the defaults.
  auto font = std::dynamic_pointer_cast<Font>(DecodeAsset("digits", AssetType::BitmapFont, Text(R"({
        "texture": "Assets/UI/BitMapFont/digits.png", "size": 16, "ascent": 12, "descent": 4,
        "glyphs": [{"char": "1", "rect": [0, 0, 8, 16], "offset": [0, -4]},
                   {"char": 26356, "rect": [8, 0, 24, 16], "advance": 20}]})"),
                                                          textures)
                                                  .asset);
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->bitmap());
  EXPECT_EQ(font->assetType(), AssetType::BitmapFont);
  EXPECT_EQ(font->bitmap()->texture, texture);
  // Asked for at 32, a font made at 16 scales by 2: ascent 12 becomes 24, descent 4 becomes 8, and
  // the line height is (12 + 4) * 2 = 32.
  EXPECT_FLOAT_EQ(font->Ascent(32), 24);
  EXPECT_FLOAT_EQ(font->Descent(32), 8);
  EXPECT_FLOAT_EQ(font->LineHeight(32), 32) << "ascent + descent without a lineHeight";
  EXPECT_FLOAT_EQ(font->Advance(U'1', 32), 16) << "the rect's width without an advance";
  // Scaling also goes down: an advance of 20 at size 16 is 10 at size 8.
  EXPECT_FLOAT_EQ(font->Advance(U'更', 8), 10);
  // A character the font lacks has an advance of zero and no error; HasGlyph tells it apart.
  EXPECT_EQ(font->Advance(U'2', 16), 0);
  EXPECT_TRUE(font->HasGlyph(U'1'));
  EXPECT_FALSE(font->HasGlyph(U'2'));
  // Stored glyphs keep the values of the font's own size, so whoever draws from them has to apply
  // the scale.
  EXPECT_FLOAT_EQ(font->bitmap()->glyphs.at(U'1').offsetY, -4);

  // The opening of a valid description, ending in a comma. The rows that use it add the remaining
  // fields and the closing brace, so the texture resolves and a later check is what fails.
  const std::string head = R"({"texture": "Assets/UI/BitMapFont/digits.png", )";
  // Messages name a glyph by its character code, and 49 is the digit 1. A width of 33 is one pixel
  // beyond the 32 of the texture. The duplicate row lists the same glyph once as a string and once
  // as a number, so both spellings must lead to one key.
  struct Bad {
    std::string json;
    const char* error;
  } bad[] = {
      {R"({"size": 16, "glyphs": []})", "bitmap font: no texture path"},
      {R"({"texture": "x.png", "size": 16, "glyphs": []})",
       "bitmap font: texture not in the bundle: x.png"},
      {head + R"("glyphs": []})", "bitmap font: size must be a number above 0"},
      {head + R"("size": 0, "glyphs": []})", "bitmap font: size must be a number above 0"},
      {head + R"("size": 16})", "bitmap font: no glyphs array"},
      {head + R"("size": 16, "glyphs": [{"char": "12", "rect": [0, 0, 1, 1]}]})",
       "bitmap font: char must be one character: \"12\""},
      {head + R"("size": 16, "glyphs": [{"char": "1", "rect": [0, 0, 33, 16]}]})",
       "bitmap font: glyph 49: rect lies outside the texture"},
      {head + R"("size": 16, "glyphs": [{"char": "1", "rect": [-1, 0, 4, 4]}]})",
       "bitmap font: glyph 49: rect lies outside the texture"},
      {head + R"("size": 16, "glyphs": [{"char": "1"}]})",
       "bitmap font: glyph 49: rect must be four numbers"},
      {head + R"("size": 16, "glyphs": [{"char": "1", "rect": [0, 0, 4, 4]},
                                        {"char": 49, "rect": [0, 0, 4, 4]}]})",
       "bitmap font: glyph 49 is listed twice"},
      {head + R"("size": 16, "glyphs": [{"char": "1", "rect": [0, 0, 4, 4], "advance": -1}]})",
       "bitmap font: glyph 49: advance must be a number of at least 0"},
  };
  for (auto& b : bad) {
    auto r = DecodeAsset("x", AssetType::BitmapFont, Text(b.json), textures);
    EXPECT_FALSE(r.asset) << b.json;
    EXPECT_EQ(r.error, b.error) << b.json;
  }
}

}  // namespace
}  // namespace kiln
