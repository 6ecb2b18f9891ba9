/*
 * Checks that LanguageEffect swaps an object's picture for the variant of the current language and
 * puts the base picture back. A test typically builds an object with Target, steps a frame so that
 * the component starts, and calls Switch, which sets the number in LanguageMgr and notifies the
 * effects. Variants load asynchronously from a bundle written by the fixture, so tests step frames
 * until the sprite's name changes and watch loadsInFlight(). The last test covers the pool of load
 * items, which is shared through static members.
 */
#include "hearth/ui/language_effect.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "hearth/assets/runtime/assets_fixture.h"
#include "hearth/ui/language_mgr.h"
#include "kiln/ui/image.h"

namespace hearth::test {
namespace {

// A valid RGBA PNG of the given size.
std::string Png(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  // PNG stores integers with the highest byte first. The shift runs 24, 16, 8, 0 and the cast
  // keeps the low byte, so 4 becomes 00 00 00 04.
  auto be32 = [&out](std::uint32_t n) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(n >> s);
  };
  // The length counts the data alone, while the checksum covers the type and the data. That is why
  // the two are joined in `body` before crc32 runs.
  auto chunk = [&](const char* type, const std::string& data) {
    be32(static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    be32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string ihdr;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(v >> s);
  // The explicit length of 5 is needed because the literal holds zero bytes, at which the plain
  // constructor would stop. The first two values select 8 bits per channel and RGBA.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  std::string raw;
  // Every row begins with a filter byte, here 0 for unfiltered, followed by four bytes per pixel.
  // A 4 by 2 picture gives 2 * (1 + 16) = 34 raw bytes.
  for (std::uint32_t row = 0; row < height; ++row) {
    raw += '\0';
    raw += std::string(width * 4, '\x40');
  }
  // compressBound gives the worst case for the buffer. compress then overwrites `size` with the
  // length really used, and the string is cut to it so that no padding ends up in the chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(size);
  chunk("IDAT", z);
  chunk("IEND", "");
  return out;
}

// Puts variants of "btn_bg" for languages 2 and 3 in one bundle and lists them in the manifest.
// Their sizes differ, 4 by 2 and 6 by 3, and no other language has a variant.
class LanguageEffectTest : public AssetsTest {
 protected:
  LanguageEffectTest() {
    Registry();
    const std::string two = LanguageEffect::TexturePath(2, "btn_bg");
    const std::string three = LanguageEffect::TexturePath(3, "btn_bg");
    WriteBundle("tex.kiln3d", {{two, kiln::AssetType::Texture2D, Png(4, 2)},
                               {three, kiln::AssetType::Texture2D, Png(6, 3)}});
    Assets::OnLoadManifest(
        ManifestBuilder().Asset(two, "tex.kiln3d").Asset(three, "tex.kiln3d").manifest());
  }

  // An object showing the base picture "btn_bg", with an effect on it (started next frame).
  LanguageEffect* Target(kiln::GameObject*& object) {
    object = engine_.CreateGameObject("button");
    auto* image = object->AddComponent<kiln::Image>();
    image->SetSprite(base_);
    auto* effect = object->AddComponent<LanguageEffect>();
    // Only the object is given. effMats starts empty and is filled by the first switch to a
    // variant.
    effect->dataList.push_back({.go = object});
    return effect;
  }

  static std::string Shown(kiln::GameObject* object) {
    auto& sprite = object->GetComponent<kiln::Image>()->sprite();
    return sprite ? sprite->name() : "";
  }

  // The number is set before the notice goes out, so that the effects find the new language when
  // they react.
  void Switch(int language) {
    LanguageMgr::Inst().languageType(language);
    LanguageEffect::SwitchLanguageNotice(false);
  }

  std::shared_ptr<kiln::Sprite> base_ = std::make_shared<kiln::Sprite>(
      "btn_bg",
      std::make_shared<kiln::Texture2D>("btn_bg", 1, 1, std::vector<std::uint8_t>(4, 255)),
      kiln::SpriteRect{0, 0, 1, 1}, 0.5f, 0.5f);
};

TEST(LanguageEffectPath, VariantTexturePath) {
  EXPECT_EQ(LanguageEffect::TexturePath(2, "btn_bg"),
            "Assets/ArtResources/textures/language_2/btn_bg_lang_2.png");
}

TEST_F(LanguageEffectTest, AFreshComponentInTheBaseLanguageLeavesItsObjectsAlone) {
  kiln::GameObject* object;
  LanguageEffect* effect = Target(object);
  Frames(3);
  EXPECT_TRUE(effect->isStart);
  EXPECT_EQ(object->GetComponent<kiln::Image>()->sprite(), base_);
  EXPECT_EQ(effect->loadsInFlight(), 0u);
  EXPECT_TRUE(effect->dataList[0].effMats.empty());
}

// The size of 4 by 2 shows that the picture came from the bundle, as the base is 1 by 1. Going
// back to language 0 needs no frame: the very same base sprite is there as soon as Switch returns.
TEST_F(LanguageEffectTest, AVariantReplacesThePictureAndTheBaseLanguagePutsItBack) {
  kiln::GameObject* object;
  LanguageEffect* effect = Target(object);
  Frames(1);
  Switch(2);
  EXPECT_EQ(effect->loadsInFlight(), 1u);
  ASSERT_EQ(effect->dataList[0].effMats.size(), 1u);
  EXPECT_EQ(effect->dataList[0].effMats[0].textureName, "btn_bg");
  FramesUntil([&] { return Shown(object) == "btn_bg_lang_2"; });
  auto sprite = object->GetComponent<kiln::Image>()->sprite();
  ASSERT_EQ(Shown(object), "btn_bg_lang_2");
  EXPECT_EQ(sprite->rect().width, 4);
  EXPECT_EQ(sprite->rect().height, 2);
  EXPECT_EQ(sprite->pivotX(), 0.5f);
  EXPECT_EQ(effect->loadsInFlight(), 0u);
  Switch(0);
  EXPECT_EQ(object->GetComponent<kiln::Image>()->sprite(), base_);
}

// The name is checked on every one of the 40 frames, since a late first load could show its
// picture briefly and still leave the right one at the end.
TEST_F(LanguageEffectTest, ASecondSwitchBeforeTheFirstArrivesNeverShowsTheFirst) {
  kiln::GameObject* object;
  Target(object);
  Frames(1);
  Switch(2);
  Switch(3);
  for (int i = 0; i < 40; ++i) {
    Frame(1.0 / 32);
    ASSERT_NE(Shown(object), "btn_bg_lang_2") << "frame " << i;
  }
  EXPECT_EQ(Shown(object), "btn_bg_lang_3");
}

TEST_F(LanguageEffectTest, AMissingVariantLeavesThePictureUnchanged) {
  kiln::GameObject* object;
  LanguageEffect* effect = Target(object);
  Frames(1);
  // No variant exists for language 5, so the load must end without touching the picture.
  Switch(5);
  Frames(20);
  EXPECT_EQ(object->GetComponent<kiln::Image>()->sprite(), base_);
  EXPECT_EQ(effect->loadsInFlight(), 0u);
}

// A switch starts no load for an inactive object. SetActive(true) catches up at once, with the
// load in flight before any frame is stepped.
TEST_F(LanguageEffectTest, InactiveObjectsApplyTheLanguageWhenEnabledAgain) {
  kiln::GameObject* object;
  LanguageEffect* effect = Target(object);
  Frames(1);
  object->SetActive(false);
  Switch(2);
  EXPECT_EQ(effect->loadsInFlight(), 0u);
  object->SetActive(true);
  EXPECT_EQ(effect->loadsInFlight(), 1u);
  FramesUntil([&] { return Shown(object) == "btn_bg_lang_2"; });
  EXPECT_EQ(Shown(object), "btn_bg_lang_2");
}

TEST_F(LanguageEffectTest, DestroyingTheComponentWithALoadInFlightCancelsIt) {
  kiln::GameObject* object;
  LanguageEffect* effect = Target(object);
  Frames(1);
  Switch(2);
  ASSERT_EQ(effect->loadsInFlight(), 1u);
  // The image is fetched first because `effect` must not be used after DestroyImmediate. The
  // object and its image live on, so a late result would be visible here.
  auto* image = object->GetComponent<kiln::Image>();
  engine_.DestroyImmediate(effect);
  Frames(20);
  EXPECT_EQ(image->sprite(), base_);
}

// One effect drives 250 objects, more than the pool may hold. When all loads have finished, 200
// items are kept and the other 50 are not.
TEST_F(LanguageEffectTest, ThePoolKeepsAtMostTwoHundredFreeItems) {
  kiln::GameObject* root = engine_.CreateGameObject("root");
  auto* effect = root->AddComponent<LanguageEffect>();
  std::vector<kiln::GameObject*> objects;
  for (int i = 0; i < 250; ++i) {
    kiln::GameObject* o = engine_.CreateGameObject("b" + std::to_string(i));
    o->AddComponent<kiln::Image>()->SetSprite(base_);
    effect->dataList.push_back({.go = o});
    objects.push_back(o);
  }
  Frames(1);
  Switch(2);
  EXPECT_EQ(effect->loadsInFlight(), 250u);
  FramesUntil([&] { return effect->loadsInFlight() == 0; });
  EXPECT_EQ(LanguageEffect::pooledItems(), LanguageEffect::kMaxPooled);
  for (auto* o : objects) ASSERT_EQ(Shown(o), "btn_bg_lang_2");
  // Cancelled loads come back too, without the pool growing past its bound.
  Switch(3);
  // Starting 250 loads takes all 200 free items, so the pool is empty while they run. The next
  // switch cancels these loads before they arrive.
  EXPECT_EQ(LanguageEffect::pooledItems(), 0u);
  Switch(2);
  FramesUntil([&] { return effect->loadsInFlight() == 0; });
  EXPECT_EQ(LanguageEffect::pooledItems(), LanguageEffect::kMaxPooled);
}

}  // namespace
}  // namespace hearth::test
