/*
 * Runs ImageEx against small bundles that the fixture writes and lists in a manifest, so sprites
 * and textures travel the real loading path. A setter puts its request in the image's request
 * field; a synchronous one shows its sprite at once, while the others need frames to run before
 * the picture changes. Tests copy that request before replacing, unloading or destroying the
 * image, then read refCount from the copy to see that each load was given back. The last test
 * leaves loading aside and follows one gray material down a small hierarchy.
 */
#include "hearth/ui/image_ex.h"

#include <gtest/gtest.h>

#include <fstream>

#include "hearth/assets/runtime/assets_fixture.h"
#include "kiln/ui/rect_transform.h"
#include "test_media.h"

namespace hearth::test {
namespace {

constexpr const char* kAtlas = "Assets/UI/Atlas/icons/icons.spriteatlas";

// The iterator range fixes the length, so zero bytes inside the image data survive the copy into
// the string.
std::string Bytes(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

class ImageExTest : public AssetsTest {
 protected:
  // Bundles and manifest are in place before a test body runs, since requests find a bundle
  // through the manifest. The pictures differ in size (hero 6 × 3, map 8 × 4, photo 5 × 5), so a
  // width or height is enough to tell which one arrived. The atlas cuts its 4 × 2 texture into two
  // 2 × 2 sprites side by side.
  ImageExTest() {
    Registry();
    WriteBundle("icons.kiln3d", {{kAtlas, kiln::AssetType::SpriteAtlas,
                                  R"({"texture": "Assets/UI/Atlas/icons/icons.png", "sprites": [
                      {"name": "a", "rect": [0, 0, 2, 2]}, {"name": "b", "rect": [2, 0, 2, 2]}]})"},
                                 {"Assets/UI/Atlas/icons/icons.png", kiln::AssetType::Texture2D,
                                  Bytes(kiln::testing::MakePng(4, 2))}});
    WriteBundle(
        "tex.kiln3d",
        {{Dynamic("hero.png"), kiln::AssetType::Texture2D, Bytes(kiln::testing::MakePng(6, 3))},
         {Dynamic("map.png"), kiln::AssetType::Texture2D, Bytes(kiln::testing::MakePng(8, 4))},
         {Dynamic("photo.jpg"), kiln::AssetType::Texture2D,
          Bytes(kiln::testing::MakeJpeg(5, 5, 9, 9, 9))}});
    Assets::OnLoadManifest(ManifestBuilder()
                               .Asset(kAtlas, "icons.kiln3d")
                               .Asset(Dynamic("hero.png"), "tex.kiln3d")
                               .Asset(Dynamic("map.png"), "tex.kiln3d")
                               .Asset(Dynamic("photo.jpg"), "tex.kiln3d")
                               .manifest());
  }
  // Must give the same path that SetTexture and SetTextureJPG build from a bare name: the tests
  // ask for "hero" or "photo" and expect these entries to be found.
  static std::string Dynamic(const std::string& file) { return "Assets/UI/TextureDynamic/" + file; }

  ImageEx* NewImage(kiln::Transform* parent = nullptr) {
    auto* go = engine_.CreateGameObject<kiln::RectTransform>("image");
    if (parent) go->transform()->SetParent(parent, false);
    return go->AddComponent<ImageEx>();
  }
  // An image without a sprite gives an empty string, so the frame loops can compare names before
  // anything has arrived.
  static std::string Shown(const ImageEx* image) {
    return image->sprite() ? image->sprite()->name() : "";
  }
};

TEST_F(ImageExTest, AtlasSpritesArriveByNameAndTheSameNameLoadsNothing) {
  ImageEx* image = NewImage();
  image->SetSprite("a", "icons", false);
  EXPECT_EQ(Shown(image), "a") << "a finished synchronous request shows at once";
  ASSERT_TRUE(image->request);
  // Keeps the request within reach after Unload has cleared the image's own pointer.
  auto held = image->request;
  EXPECT_EQ(held->refCount, 1);

  // Only the sprite name decides whether there is work to do: "a" is already current, so another
  // atlas name neither replaces the request nor starts a load.
  image->SetSpriteNew("a", "elsewhere", false, 1);
  EXPECT_EQ(image->request, held) << "the atlas is not compared";

  // A new name gets past that check, so the atlas is loaded a second time. The load succeeds but
  // holds no "zz": the miss is logged, spriteName moves on and the sprite stays.
  image->SetSprite("zz", "icons", false);
  EXPECT_EQ(Shown(image), "a") << "the old picture stays";
  EXPECT_TRUE(Logged(held->name + "图集中获取Sprite为空:zz")) << ::testing::PrintToString(logs_);
  EXPECT_EQ(image->spriteName, "zz");

  image->Unload();
  EXPECT_EQ(image->request, nullptr);
  EXPECT_EQ(held->refCount, 0) << "two loads of the same atlas, both given back";
}

TEST_F(ImageExTest, ANewPictureReleasesThePreviousAndItsLateArrivalChangesNothing) {
  ImageEx* image = NewImage();
  image->SetTexture("hero");
  auto first = image->request;
  ASSERT_TRUE(first);
  // No frame has run since hero was asked for, so its load is replaced while still pending, and
  // its reference goes back at once rather than on arrival.
  image->SetTexture("map");
  EXPECT_EQ(first->refCount, 0);
  for (int i = 0; i < 40; ++i) {
    // Forty steps of 1/32 add up to 1.25 seconds, leaving time for the abandoned load to finish
    // and, if it were still connected, to show itself.
    Frame(1.0 / 32);
    ASSERT_NE(Shown(image), "hero") << "frame " << i;
  }
  ASSERT_EQ(Shown(image), "map");
  // A whole texture arrives as a sprite of all of it, pivot in the middle.
  EXPECT_EQ(image->sprite()->rect().width, 8);
  EXPECT_EQ(image->sprite()->rect().height, 4);
  EXPECT_EQ(image->sprite()->pivotX(), 0.5f);

  image->SetTextureJPG("photo");
  FramesUntil([&] { return Shown(image) == "photo"; });
  EXPECT_EQ(image->sprite()->rect().width, 5);

  const auto file = dir_ / "outside.png";
  const auto png = kiln::testing::MakePng(3, 7);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the image is told to read it. Binary mode keeps the PNG bytes from being
  // translated.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  image->SetExternalTexture("file://" + file.string());
  EXPECT_EQ(image->spriteName, "photo") << "an outside file keeps the name";
  // Arrival is recognised by the height of 7, as the photo shown before it is 5 high; the null
  // check allows for a moment without a sprite.
  FramesUntil([&] { return image->sprite() && image->sprite()->rect().height == 7; });
  EXPECT_EQ(image->sprite()->rect().height, 7);
}

TEST_F(ImageExTest, NativeSizeAskedBeforeThePictureResizesOnceWhenItArrives) {
  ImageEx* image = NewImage();
  auto* rt = image->rectTransform();
  rt->SetSizeDelta({1, 1});
  // With no sprite yet there is no size to take, so the call only leaves a flag. The arrival of
  // hero sets 6 × 3 and clears it; map later leaves the 1 × 1 size alone.
  image->SetNativeSize();
  EXPECT_TRUE(image->isSetNativeSize);
  image->SetTexture("hero");
  FramesUntil([&] { return Shown(image) == "hero"; });
  EXPECT_EQ(rt->sizeDelta(), kiln::Vector2(6, 3));
  EXPECT_FALSE(image->isSetNativeSize);
  rt->SetSizeDelta({1, 1});
  image->SetTexture("map");
  FramesUntil([&] { return Shown(image) == "map"; });
  EXPECT_EQ(rt->sizeDelta(), kiln::Vector2(1, 1));
}

TEST_F(ImageExTest, DestructionReleasesTheLastRequest) {
  ImageEx* image = NewImage();
  image->SetTexture("hero");
  auto held = image->request;
  ASSERT_TRUE(held);
  // The component is gone when this returns, so only the copied request may be read afterwards.
  engine_.DestroyImmediate(image->gameObject());
  EXPECT_EQ(held->refCount, 0);
}

TEST_F(ImageExTest, GreyingPutsOneGrayMaterialOnTheImageAndTheImageExBelow) {
  ImageEx* parent = NewImage();
  ImageEx* child = NewImage(parent->transform());
  // Switched off to prove that the walk over descendants includes inactive objects.
  child->gameObject()->SetActive(false);
  auto* plainObject = engine_.CreateGameObject<kiln::RectTransform>("plain");
  plainObject->transform()->SetParent(parent->transform(), false);
  auto* plain = plainObject->AddComponent<kiln::Image>();

  // The first argument turns the gray on or off, the second extends the change to ImageEx
  // components below. The plain Image under the same parent is passed over.
  parent->SetGraying(true, true);
  ASSERT_TRUE(parent->material());
  EXPECT_EQ(parent->material()->name(), "cloneMat");
  EXPECT_EQ(parent->material()->shaderName(), ImageEx::kGrayShader);
  EXPECT_EQ(child->material(), parent->material()) << "inactive ones too, one material";
  EXPECT_EQ(plain->material(), nullptr);

  parent->SetGraying(false, true);
  EXPECT_EQ(parent->material(), nullptr);
  EXPECT_EQ(child->material(), nullptr);

  parent->SetGraying(true, false);
  EXPECT_TRUE(parent->material());
  EXPECT_EQ(child->material(), nullptr);
}

}  // namespace
}  // namespace hearth::test
