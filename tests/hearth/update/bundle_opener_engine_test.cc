// Bundles reached through the version store with the engine's opener: a loose file, a bundle
// inside the virtual disk "res" and a bundle inside the encrypted packs, sync and async.

#include "hearth/update/bundle_opener_engine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hearth-pack/cli.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/assets.h"
#include "kiln/bundle/bundle_format.h"
#include "test_media.h"
#include "test_support.h"

namespace {

using namespace hearth::resfw;

// The text inside each bundle says where the bundle was put, so reading it back shows which source
// answered and not just that something opened.
class BundleOpenerTest : public hearth::test::UpdateTest {
 protected:
  BundleOpenerTest() {
    // The opener goes into the state that Versions shares, so it has to be installed before the
    // first load.
    Versions::Install({.bundleOpener = std::make_shared<EngineBundleOpener>()});
  }

  // A bundle whose one text asset says `text`.
  std::string BundleBytes(const std::string& text) {
    kiln::BundleWriter w;
    w.Add("Assets/Config/hello.txt", kiln::AssetType::TextAsset, text);
    auto image = w.Build();
    return {image.begin(), image.end()};
  }

  // Runs the pack tool over a small content tree: sources are read from name/src, which the test
  // must have written before, and the result goes to name/out. The flags are a raw JSON member,
  // such as "virtualDisk": true, put in before the closing brace.
  void Build(const std::string& name, const std::string& flags) {
    Write(name + "/content.json", R"({"platform": "Android", "source": "src",
        "files": [{"name": "ui/main.kiln3d"}], )" +
                                      flags + "}");
    std::ostringstream out, err;
    ASSERT_EQ(hearth::pack::Main(
                  {"build", Path(name + "/content.json"), "--out", Path(name + "/out")}, out, err),
              0)
        << err.str();
  }

  // Answers a marker text in place of a failure, so that a failed comparison shows whether the
  // bundle or the asset was absent.
  static std::string TextOf(const std::shared_ptr<Bundle>& bundle) {
    auto engine = AssetBundleOf(bundle);
    if (!engine) return "<no bundle>";
    // The asset was added as Assets/Config/hello.txt and is found by its bare file name.
    auto asset = engine->LoadAsset<kiln::TextAsset>("hello", kiln::AssetType::TextAsset);
    return asset ? asset->text() : "<no asset>";
  }

  // Opens `url` both ways and answers the two texts found.
  std::pair<std::string, std::string> OpenBoth(const std::string& url) {
    std::string sync = TextOf(Versions::LoadAssetBundleFromFile(url));
    auto load = Versions::LoadAssetBundleFromFileAsync(url);
    // Bounded, so a load that never ends fails at the progress check below and does not hang the
    // test. No frame is stepped between the polls.
    int polls = 0;
    while (!load->isDone() && polls < 10) ++polls;
    EXPECT_FLOAT_EQ(load->progress(), 1.f);
    return {sync, TextOf(load->bundle())};
  }
};

TEST_F(BundleOpenerTest, LooseFileDiskAndPackAllOpen) {
  Write("loose/ui/main.kiln3d", BundleBytes("loose"));
  EXPECT_EQ(OpenBoth(Path("loose/ui/main.kiln3d")),
            std::make_pair(std::string("loose"), std::string("loose")));

  Write("disk/src/ui/main.kiln3d", BundleBytes("from the disk"));
  Build("disk", R"("virtualDisk": true)");
  auto& config = Versions::state().config;
  config.basePath = Path("disk/out/package/");
  // With no loose copy in the package, only the virtual disk can supply the bundle below.
  ASSERT_FALSE(Exists("disk/out/package/ui/main.kiln3d"));
  ASSERT_TRUE(Versions::LoadDisk(Path("disk/out/package/res")));
  EXPECT_EQ(Versions::ResolveBundleSource(config.basePath + "ui/main.kiln3d").kind,
            BundleSource::Kind::FileAtOffset);
  EXPECT_EQ(OpenBoth(config.basePath + "ui/main.kiln3d"),
            std::make_pair(std::string("from the disk"), std::string("from the disk")));

  Write("pack/src/ui/main.kiln3d", BundleBytes("from the pack"));
  Build("pack", R"("packedResources": true)");
  // The disk holds the same ui/main.kiln3d, so it is emptied to make the pack answer for that
  // name.
  Versions::state().disk.Clear();
  config.basePath = Path("pack/out/package/");
  config.initGameRes = true;
  Versions::InitGameRes(config.basePath);
  // A packed bundle is handed over as bytes in memory, where the disk gave a file and an offset.
  EXPECT_EQ(Versions::ResolveBundleSource(config.basePath + "ui/main.kiln3d").kind,
            BundleSource::Kind::Memory);
  EXPECT_EQ(OpenBoth(config.basePath + "ui/main.kiln3d"),
            std::make_pair(std::string("from the pack"), std::string("from the pack")));
}

// The settings' picture limits reach the decoder of every bundle the client opens.
TEST_F(BundleOpenerTest, PicturesOverTheSettingsLimitsAreLoadErrors) {
  kiln::BundleWriter w;
  w.Add("Assets/UI/wide.png", kiln::AssetType::Texture2D, kiln::testing::MakePng(5, 2));
  // The picture is really 8 x 8 and only claims 16384 x 16384, so it is the claimed size that gets
  // it refused.
  w.Add("Assets/UI/bomb.jpg", kiln::AssetType::Texture2D,
        kiln::testing::ClaimSize(kiln::testing::MakeJpeg(8, 8, 9, 9, 9), 16384, 16384));
  auto image = w.Build();
  Write("pictures.kiln3d", std::string(image.begin(), image.end()));
  // Gives "loaded" or the engine's reason, so that success and each refusal compare as plain text.
  auto load = [&](const std::shared_ptr<Bundle>& bundle, const char* name) -> std::string {
    auto engine = AssetBundleOf(bundle);
    if (!engine) return "<no bundle>";
    return engine->LoadAsset(name, kiln::AssetType::Texture2D) ? "loaded" : engine->lastError();
  };
  const std::string url = Path("pictures.kiln3d");
  EXPECT_EQ(load(Versions::LoadAssetBundleFromFile(url), "wide"), "loaded");
  // The bundle itself opens; only the one asset over the limit fails, and the error names it by
  // its full path.
  EXPECT_EQ(load(Versions::LoadAssetBundleFromFile(url), "bomb"),
            "Assets/UI/bomb.jpg: texture: JPEG of 16384 x 16384 pixels is over the limit of "
            "8192 x 8192");

  // Only the width limit changes: 5 is now over 4, while the height limit stays at 8192. The
  // bundle is opened again below, as the limits are handed over when it is opened.
  rt.mutableSettings().pictureMaxWidth = 4;
  const std::string refused =
      "Assets/UI/wide.png: texture: PNG of 5 x 2 pixels is over the limit of 4 x 8192";
  EXPECT_EQ(load(Versions::LoadAssetBundleFromFile(url), "wide"), refused);
  // The asynchronous way has to pass on the same limits, so the same text is expected.
  auto async = Versions::LoadAssetBundleFromFileAsync(url);
  ASSERT_TRUE(async->isDone());
  EXPECT_EQ(load(async->bundle(), "wide"), refused);
}

TEST_F(BundleOpenerTest, UnreadableSourceGivesNullAndLogsWhy) {
  Write("bad.kiln3d", "not a bundle at all");
  EXPECT_EQ(Versions::LoadAssetBundleFromFile(Path("bad.kiln3d")), nullptr);
  auto load = Versions::LoadAssetBundleFromFileAsync(Path("missing.kiln3d"));
  // A failed load counts as done, with a null bundle, so that a caller waiting on it does not wait
  // forever.
  EXPECT_TRUE(load->isDone());
  EXPECT_EQ(load->bundle(), nullptr);
  // One error for each failed load, in the order of the calls.
  ASSERT_EQ(errors.size(), 2u);
  // Only the start is compared; the reason after it is the opener's own wording.
  EXPECT_TRUE(errors[0].starts_with("cannot open bundle " + Path("bad.kiln3d") + ": "))
      << errors[0];
}

}  // namespace
