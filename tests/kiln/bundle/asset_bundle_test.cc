/*
 * Builds a small bundle with BundleWriter and opens it from memory or from a scratch file to check
 * lookup, object sharing, unloading, async loading, decode limits and damaged images. An image
 * passes from the writer through one of the load functions to an AssetBundle, which decodes
 * entries when they are asked for. Failing to open reports through the caller's error string,
 * while a failed LoadAsset leaves its text in the bundle's lastError. The fixture's four entries
 * are shared by nearly all tests, and some expectations depend on their order, paths and picture
 * size.
 */
#include "kiln/bundle/asset_bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"
#include "test_media.h"

namespace kiln {
namespace {

class AssetBundleTest : public ::testing::Test {
 protected:
  AssetBundleTest() {
    dir_ = scratch::FreshDirectory("kiln_bundle_");
    // Must stay the first entry with this exact path: the damage test patches bytes at offsets
    // worked out from its 30 characters, and the name list is expected to begin with it.
    writer_.Add("Assets/Lua/Game/Game.lua.bytes", AssetType::TextAsset, "print('hi')");
    writer_.Add("Assets/UI/Textures/Icon.png", AssetType::Texture2D, testing::MakePng(4, 3));
    // The sprite names its texture by full path within the same bundle. It shares the short name
    // Icon with the picture, so a lookup by that name needs the type to tell them apart.
    writer_.Add("Assets/UI/Textures/Icon.asset", AssetType::Sprite,
                R"({"texture":"Assets/UI/Textures/Icon.png","rect":[1,0,2,3],"pivot":[0,1]})");
    writer_.Add("Assets/Config/Item.txt", AssetType::TextAsset, "item");
  }
  ~AssetBundleTest() override { std::filesystem::remove_all(dir_); }

  // Writing a name again replaces the earlier file in the test's directory.
  std::string WriteFile(const std::vector<std::uint8_t>& bytes, std::string name = "b.kiln3d") {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
  BundleWriter writer_;
};

TEST_F(AssetBundleTest, FindsAssetsByPathOrFileNameInAnyCase) {
  std::string error;
  auto bundle = AssetBundle::LoadFromMemory(writer_.Build(), error);
  ASSERT_TRUE(bundle) << error;
  for (const char* name :
       {"Assets/Config/Item.txt", "assets/config/item.txt", "Item.txt", "ITEM"}) {
    auto text = bundle->LoadAsset<TextAsset>(name, AssetType::TextAsset);
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text->text(), "item");
    EXPECT_EQ(text->name(), "Item");
  }
  EXPECT_FALSE(bundle->LoadAsset("Item", AssetType::Texture2D)) << "the type filters";
  // A failed load returns null and leaves its reason here, with the name as the caller spelled it.
  EXPECT_EQ(bundle->lastError(), "bundle: no asset Item");
  // Same name, two types: the type picks the entry.
  auto sprite = bundle->LoadAsset<Sprite>("Icon", AssetType::Sprite);
  auto texture = bundle->LoadAsset<Texture2D>("Icon", AssetType::Texture2D);
  ASSERT_TRUE(sprite && texture);
  EXPECT_EQ(sprite->texture(), texture) << "a sprite shares its bundle's texture object";
  EXPECT_EQ(sprite->rect().width, 2);
  EXPECT_EQ(sprite->pivotY(), 1);
  EXPECT_EQ(bundle->LoadAsset("ICON.PNG"), texture) << "loading twice gives the same object";
  // Listed names are in lower case and start with the entry added first.
  EXPECT_EQ(bundle->GetAllAssetNames().front(), "assets/lua/game/game.lua.bytes");
  EXPECT_EQ(bundle->LoadAllAssets(AssetType::TextAsset).size(), 2u);
}

TEST_F(AssetBundleTest, OpensInsideALargerFileAtAnOffset) {
  auto image = writer_.Build();
  // 1000 filler bytes go before the image and 500 after it, so the bundle has to take its
  // positions relative to the given offset and tolerate data behind its end.
  std::vector<std::uint8_t> disk(1000, 0xAB);
  disk.insert(disk.end(), image.begin(), image.end());
  disk.resize(disk.size() + 500, 0xCD);
  std::string error;
  auto bundle = AssetBundle::LoadFromFile(WriteFile(disk, "res"), 1000, error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->name(), "res");
  auto lua = bundle->LoadAsset<TextAsset>("Game.lua", AssetType::TextAsset);
  ASSERT_TRUE(lua) << bundle->lastError();
  EXPECT_EQ(lua->text(), "print('hi')");
  // One byte early, the magic is compared with a filler byte and the open fails.
  EXPECT_FALSE(AssetBundle::LoadFromFile(WriteFile(disk, "res"), 999, error));
  EXPECT_EQ(error, "bundle: not a .kiln3d bundle (bad magic)");
}

TEST_F(AssetBundleTest, UnloadWithObjectsDestroysThemAndWithoutLeavesThemToHolders) {
  std::string error;
  auto path = WriteFile(writer_.Build());
  auto a = AssetBundle::LoadFromFile(path, 0, error);
  // The returned pointer is a temporary that is gone after this line. The weak reference stays
  // valid because the bundle keeps the object, and the next load hands out the same one.
  Weak<Asset> kept(a->LoadAsset("Item").get());
  auto held = a->LoadAsset("Item");
  a->Unload(false);
  EXPECT_TRUE(kept) << "objects stay for their holders";
  // The shared pointer still keeps the C++ object in memory after Unload, so calling it is
  // allowed; it just finds nothing.
  EXPECT_FALSE(a->LoadAsset("Item"));
  EXPECT_FALSE(Weak<AssetBundle>(a.get())) << "the bundle itself is gone";

  auto b = AssetBundle::LoadFromFile(path, 0, error);
  auto item = b->LoadAsset("Item");
  Weak<Asset> weak(item.get());
  b->Unload(true);
  // item still holds its shared pointer here. Weak reports the object as destroyed all the same,
  // because being destroyed is a state separate from the memory being freed.
  EXPECT_FALSE(weak) << "unloading with objects destroys them for every holder";
}

TEST_F(AssetBundleTest, AsyncOperationsFinishOnTheirFirstPoll) {
  auto op = LoadBundleFromFileAsync(WriteFile(writer_.Build()));
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(op->progress(), 0.f);
  // keepWaiting does the work itself: the operation is not done before this call, and the call
  // then returns false because it has finished. Poll, used further down, has the same effect
  // without the answer.
  EXPECT_FALSE(op->keepWaiting());
  ASSERT_TRUE(op->assetBundle()) << op->error();
  auto load = LoadAssetAsync(op->assetBundle(), "Item");
  EXPECT_FALSE(load->isDone());
  EXPECT_FALSE(load->keepWaiting());
  ASSERT_TRUE(load->asset());
  auto all = LoadAllAssetsAsync(op->assetBundle(), AssetType::Sprite);
  all->Poll();
  EXPECT_EQ(all->allAssets().size(), 1u);
  auto missing = LoadBundleFromFileAsync((dir_ / "none.kiln3d").string());
  missing->Poll();
  EXPECT_FALSE(missing->assetBundle());
  // A failed open still completes the operation; the reason is in error() and the bundle is null.
  EXPECT_NE(missing->error().find("cannot open"), std::string::npos);
}

// An empty table and an empty entry read zero bytes into an empty buffer (a null pointer).
TEST_F(AssetBundleTest, EmptyBundlesAndEmptyEntriesOpenFromMemoryAndFile) {
  BundleWriter empty;
  BundleWriter blank;
  blank.Add("Assets/Config/Empty.txt", AssetType::TextAsset, std::vector<std::uint8_t>{});
  for (auto* w : {&empty, &blank}) {
    const auto image = w->Build();
    std::string error;
    for (auto bundle : {AssetBundle::LoadFromMemory(image, error),
                        AssetBundle::LoadFromFile(WriteFile(image), 0, error)}) {
      ASSERT_TRUE(bundle) << error;
      auto all = bundle->LoadAllAssets();
      // An image no longer than the header has no entries, which tells the empty writer from the
      // one with a single blank entry.
      ASSERT_EQ(all.size(), w->Build().size() > kBundleHeaderSize ? 1u : 0u);
      for (auto& a : all) EXPECT_TRUE(std::dynamic_pointer_cast<TextAsset>(a)->bytes().empty());
    }
  }
}

TEST_F(AssetBundleTest, TheBundlesDecodeLimitsReachItsPicturesAndTheSpritesOnThem) {
  std::string error;
  auto bundle = AssetBundle::LoadFromMemory(writer_.Build(), error);
  ASSERT_TRUE(bundle) << error;
  // The picture is 4 x 3, so a width limit of 3 refuses it while the height passes. The limits are
  // set before the first load, since they are applied when a picture is decoded.
  bundle->SetDecodeLimits({.maxPictureWidth = 3, .maxPictureHeight = 100});
  EXPECT_FALSE(bundle->LoadAsset("Icon.png", AssetType::Texture2D));
  EXPECT_EQ(
      bundle->lastError(),
      "Assets/UI/Textures/Icon.png: texture: PNG of 4 x 3 pixels is over the limit of 3 x 100");
  // The sprite fails through its texture. The message gains a path at each level, the sprite's
  // first and then the picture's, so the root cause can be traced.
  EXPECT_FALSE(bundle->LoadAsset("Icon", AssetType::Sprite));
  EXPECT_EQ(bundle->lastError(),
            "Assets/UI/Textures/Icon.asset: Assets/UI/Textures/Icon.png: texture: PNG of 4 x 3 "
            "pixels is over the limit of 3 x 100");

  auto roomy = AssetBundle::LoadFromMemory(writer_.Build(), error);
  // The limits are inclusive: a picture of exactly 4 x 3 passes.
  roomy->SetDecodeLimits({.maxPictureWidth = 4, .maxPictureHeight = 3});
  EXPECT_TRUE(roomy->LoadAsset("Icon", AssetType::Sprite)) << roomy->lastError();
}

TEST_F(AssetBundleTest, DamagedBundlesAreErrorsNotCrashes) {
  auto good = writer_.Build();
  // Works on a copy, so each case carries a single kind of damage. The bytes replace existing ones
  // and must fit inside the image.
  auto patched = [&](size_t at, std::vector<std::uint8_t> bytes) {
    auto b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  // In the offsets below, 16 is where the entry table starts, 2 covers the bytes ahead of the
  // first path and 30 is that path's length, so the type byte sits at 48. Renaming the first entry
  // or adding one before it moves these positions.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    const char* error;  // prefix
  } cases[] = {
      {"empty", {}, "bundle: file shorter than its header"},
      {"bad magic", patched(0, {'X'}), "bundle: not a .kiln3d bundle"},
      {"huge count", patched(8, {0xFF, 0xFF, 0xFF, 0x7F}), "bundle: entry count"},
      {"table past end", patched(12, {0xFF, 0xFF, 0xFF, 0x00}), "bundle: entry table runs past"},
      {"unknown type", patched(16 + 2 + 30, {0x63}), "bundle: entry 0"},
      {"data past end", patched(16 + 2 + 30 + 1 + 8, {0xFF, 0xFF, 0xFF, 0xFF}), "bundle: entry 0"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(AssetBundle::LoadFromMemory(c.image, error)) << c.name;
    // Compared as a prefix, so the details after it in the message may differ.
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
  }
  // Every truncation of a good image fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    std::string error;
    auto cut = std::vector<std::uint8_t>(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(AssetBundle::LoadFromMemory(cut, error)) << n;
  }
}

}  // namespace
}  // namespace kiln
