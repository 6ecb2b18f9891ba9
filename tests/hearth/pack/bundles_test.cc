// hearth-pack makes bundles and manifests from a content description; the asset registry
// then loads from the built package: an asset with its dependency bundle, and a prefab.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "hearth-pack/build_bundles.h"
#include "hearth-pack/cli.h"
#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/core/engine.h"
#include "scratch_dir.h"
#include "test_media.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using resfw::Assets;

// A component of the test's own; the client does not know it, so builds of this fixture run
// with --no-check (the pack-time check refuses prefabs naming unknown types).
class Greeter : public kiln::Component {
 public:
  std::string greeting;
};

// Each test gets its own fixture, so each one starts from a freshly written source tree. The tool
// runs in-process through Run, and its exit code and both output streams can be checked directly.
class PackBundlesTest : public ::testing::Test {
 protected:
  // The description covers one bundle chain and one loner: Prefabs/Hero needs common.kiln3d, which
  // needs base, while late has no deps. Only base (art) and late (un) name a manifest; the other
  // two land in the main one. Tests below count on these exact names, cases and texts.
  PackBundlesTest() {
    dir_ = scratch::FreshDirectory("hearth_pack_bundles_");
    Write("src/art/hero.prefab", R"({"name": "Hero", "components": [
        {"type": "Greeter", "fields": {"greeting": "hello"}}],
        "children": [{"name": "Sword"}]})");
    Write("src/art/common/a.txt", "common a");
    Write("src/art/common/deep/b.txt", "common b");
    Write("src/art/base.txt", "base");
    Write("src/art/late.txt", "late");
    Write("src/config/table.txt", "table");
    Write("content.json", R"({
      "platform": "Android", "source": "src", "version": {"res": 3},
      "files": [{"name": "config/table.txt"}],
      "bundles": [
        {"name": "Prefabs/Hero", "deps": ["common.kiln3d"],
         "assets": [{"path": "Assets/Prefabs/Hero.prefab", "source": "art/hero.prefab"}]},
        {"name": "common.kiln3d", "deps": ["base"],
         "assets": [{"dir": "Assets/Common", "source": "art/common"}]},
        {"name": "base", "manifest": "art",
         "assets": [{"path": "Assets/Base/base.txt", "source": "art/base.txt", "type": "TextAsset"}]},
        {"name": "late", "manifest": "un", "updateType": "laterUpdate",
         "assets": [{"path": "Assets/Late/late.txt", "source": "art/late.txt"}]}
      ]})");
  }
  ~PackBundlesTest() override { fs::remove_all(dir_); }

  // Creates missing parent directories first, since ofstream does not. The stream is a temporary,
  // so the file is flushed and closed when the statement ends and a following Run reads it whole.
  // Binary mode keeps the bytes as given on every platform.
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  // Both streams are emptied first, so out and err hold the text of the latest command only. Read
  // them before the next Run or Inspect.
  int Run(std::vector<std::string> args) {
    out.str({});
    err.str({});
    return pack::Main(args, out, err);
  }
  // Goes through Run and so replaces out and err. The checks here are non-fatal: after a failure
  // the caller still gets a document, possibly without the members it expects. Parse copies
  // strings into the document, so the temporary from out.str() need not outlive the call.
  rapidjson::Document Inspect(const fs::path& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"inspect", file.string()};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(Run(args), 0) << file << ": " << err.str();
    rapidjson::Document d;
    d.Parse(out.str().c_str());
    EXPECT_FALSE(d.HasParseError()) << out.str();
    return d;
  }

  fs::path dir_;
  // Left over from the last Run, which is why failure messages can stream err.str() after the
  // fact.
  std::ostringstream out, err;
};

TEST_F(PackBundlesTest, BuildWritesBundlesAndManifestsThroughTheVersionList) {
  kiln::Log log;
  log.SetStderr(false);
  Runtime rt(log);
  ASSERT_EQ(Run({"build", (dir_ / "content.json").string(), "--out", (dir_ / "out").string(),
                 "--no-check"}),
            0)
      << err.str();
  const fs::path cdn = dir_ / "out/cdn/Android", pkg = dir_ / "out/package";
  // Output names are lower case and carry one .kiln3d suffix: "Prefabs/Hero" becomes
  // prefabs/hero.kiln3d, and common.kiln3d, already suffixed, does not get a second. Each of the
  // three manifests is a file of its own beside the bundles.
  for (auto name : {"prefabs/hero.kiln3d", "common.kiln3d", "base.kiln3d", "manifest.kiln3d",
                    "artresmanifest.kiln3d", "unresmanifest.kiln3d"}) {
    EXPECT_TRUE(fs::exists(cdn / name)) << name;
    EXPECT_TRUE(fs::exists(pkg / name)) << name;
  }
  EXPECT_TRUE(fs::exists(cdn / "late.kiln3d"));
  EXPECT_FALSE(fs::exists(pkg / "late.kiln3d"));  // later update: server only

  auto ver = Inspect(cdn / "ver");
  std::map<std::string, int> types;
  // Keyed by name so the checks do not depend on entry order. A missing name makes at() throw,
  // which gtest reports as a failure.
  for (auto& e : ver["entries"].GetArray()) types[e["name"].GetString()] = e["updateType"].GetInt();
  // "laterUpdate" in the description comes out as 2, while the manifest, which has no such
  // setting, comes out as 0.
  EXPECT_EQ(types.at("late.kiln3d"), 2);
  EXPECT_EQ(types.at("manifest.kiln3d"), 0);
  EXPECT_TRUE(types.contains("config/table.txt"));

  auto bundle = Inspect(pkg / "common.kiln3d");
  EXPECT_STREQ(bundle["kind"].GetString(), "bundle");
  // Fatal, because the lines below index entries 0 and 1. The description gave only a directory:
  // it is walked into subdirectories, each file keeps its relative path under Assets/Common, and
  // the type is filled in without being stated.
  ASSERT_EQ(bundle["entries"].Size(), 2u);
  EXPECT_STREQ(bundle["entries"][0]["path"].GetString(), "Assets/Common/a.txt");
  EXPECT_STREQ(bundle["entries"][1]["path"].GetString(), "Assets/Common/deep/b.txt");
  EXPECT_STREQ(bundle["entries"][1]["type"].GetString(), "TextAsset");

  // The main manifest lists its assets and every bundle they need with the complete list.
  auto main = Inspect(pkg / "manifest.kiln3d", {"--as", "manifest"});
  EXPECT_STREQ(main["kind"].GetString(), "manifest");
  // A manifest stores deps as indexes into its own bundles array. They are turned back into names
  // here, so the order of the bundles does not matter, but the order inside each deps list still
  // does.
  std::map<std::string, std::vector<std::string>> deps;
  auto& bundles = main["bundles"];
  for (auto& b : bundles.GetArray()) {
    auto& list = deps[b["name"].GetString()];
    for (auto& d : b["deps"].GetArray()) list.push_back(bundles[d.GetInt()]["name"].GetString());
  }
  // The description gives Hero only common.kiln3d; base.kiln3d is here because common needs it.
  // The list is therefore transitive, with the direct dependency first.
  EXPECT_EQ(deps.at("prefabs/hero.kiln3d"),
            (std::vector<std::string>{"common.kiln3d", "base.kiln3d"}));
  EXPECT_EQ(deps.at("common.kiln3d"), std::vector<std::string>{"base.kiln3d"});
  EXPECT_TRUE(deps.at("base.kiln3d").empty());
  // Hero.prefab, a.txt and deep/b.txt. The base bundle is listed above as a dependency, but its
  // asset belongs to the art manifest and is not counted here.
  EXPECT_EQ(main["assets"].Size(), 3u);

  auto raw = Inspect(pkg / "unresmanifest.kiln3d", {"--as", "nrbf"});
  EXPECT_STREQ(raw["kind"].GetString(), "nrbf");
  // Plain text read as a manifest must fail with exit code 1. Run is used directly because Inspect
  // expects 0.
  EXPECT_EQ(Run({"inspect", (pkg / "config/table.txt").string(), "--as", "manifest"}), 1);
}

TEST_F(PackBundlesTest, DescriptionErrors) {
  // Each entry is a bundles array and a fragment of the message it must cause. The second case
  // shows that names are compared in their output form: "a" and "A.kiln3d" both mean a.kiln3d.
  // Asset paths likewise collide regardless of case, as A/x.txt and a/X.txt do.
  struct Case {
    const char* bundles;
    const char* error;
  } cases[] = {
      {R"([{"name": "a", "deps": ["nobody"], "assets": []}])", "which is not a bundle"},
      {R"([{"name": "a", "assets": []}, {"name": "A.kiln3d", "assets": []}])", "listed twice"},
      {R"([{"name": "manifest", "assets": []}])", "reserved for the manifests"},
      {R"([{"name": "a", "assets": [{"path": "NoDir.txt", "source": "art/base.txt"}]}])",
       "must be a relative path with a directory"},
      {R"([{"name": "a", "assets": [{"path": "A/x.txt", "source": "../x"}]}])", "not inside"},
      {R"([{"name": "a", "assets": [{"path": "A/x.txt", "source": "art/base.txt"},
                                    {"path": "a/X.txt", "source": "art/base.txt"}]}])",
       "listed twice in one manifest"},
      {R"([{"name": "a", "manifest": "other", "assets": []}])", "main, art or un"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a message from an earlier case cannot satisfy a later one.
    std::string error;
    std::string json =
        std::string(R"({"platform": "Android", "source": "src", "bundles": )") + c.bundles + "}";
    EXPECT_FALSE(pack::ParseContentDescription(json, dir_, error).has_value()) << c.bundles;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A picture is held against the package's picture limits when it is packed, so the client is
// never shipped one it refuses.
TEST_F(PackBundlesTest, BuildRefusesPicturesOverThePackagesLimits) {
  // Builds the string from iterators, so zero bytes inside a picture do not cut it short.
  auto write = [&](const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    Write(rel, std::string(bytes.begin(), bytes.end()));
  };
  write("src/ui/wide.png", kiln::testing::MakePng(5, 2));
  // The picture is really 8 x 8 but claims 16384 x 16384, and the expected error quotes the
  // claimed size.
  write("src/ui/bomb.jpg",
        kiln::testing::ClaimSize(kiln::testing::MakeJpeg(8, 8, 1, 1, 1), 16384, 16384));
  // With no settings the limit is 8192 each way. Setting only maxHeight leaves the width at 8192,
  // hence "8192 x 1". The last case sets limits equal to the 5 x 2 picture and must build, so a
  // limit is itself an allowed size.
  struct Case {
    const char* source;
    const char* settings;
    const char* error;  // null: built
  } cases[] = {
      {"ui/bomb.jpg", "{}",
       "texture: JPEG of 16384 x 16384 pixels is over the limit of 8192 x 8192"},
      {"ui/wide.png", R"({"picture.maxHeight": 1})",
       "texture: PNG of 5 x 2 pixels is over the limit of 8192 x 1"},
      {"ui/wide.png", R"({"picture.maxWidth": 5, "picture.maxHeight": 2})", nullptr},
  };
  for (const Case& c : cases) {
    // The asset path ends in .png for every case, even for the JPEG source, so the "JPEG" in the
    // expected message cannot come from that path.
    const std::string bundles = R"([{"name": "ui", "assets": [{"path": "Assets/UI/p.png",
        "source": ")" + std::string(c.source) +
                                R"("}]}])";
    Write("pictures.json", std::string(R"({"platform": "Android", "source": "src", "settings": )") +
                               c.settings + R"(, "bundles": )" + bundles + "}");
    // No --no-check here: these descriptions hold no prefab with an unknown component, so the
    // pack-time check can run.
    const int code =
        Run({"build", (dir_ / "pictures.json").string(), "--out", (dir_ / "pictures").string()});
    if (!c.error) {
      EXPECT_EQ(code, 0) << c.source << ": " << err.str();
      continue;
    }
    EXPECT_EQ(code, 1) << c.source;
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.source), std::string::npos) << err.str();
  }
}

// A ".fontsettings" file packs as a bitmap font that the client decodes from the bundle; one
// whose characters lie outside its picture is refused by the pack-time check.
TEST_F(PackBundlesTest, BitmapFontsPackAndLoadAndBrokenOnesAreRefused) {
  // Two 8 x 8 glyphs fit side by side in 16 x 8. In the bad font the rect starts at x 12 and is 8
  // wide, so it ends at 20, past the right edge.
  const auto png = kiln::testing::MakePng(16, 8);
  Write("src/ui/num.png", std::string(png.begin(), png.end()));
  Write("src/ui/num.fontsettings", R"({"texture": "Assets/UI/BitMapFont/num.png", "size": 8,
      "glyphs": [{"char": "1", "rect": [0, 0, 8, 8]}, {"char": "2", "rect": [8, 0, 8, 8]}]})");
  Write("src/ui/bad.fontsettings", R"({"texture": "Assets/UI/BitMapFont/num.png", "size": 8,
      "glyphs": [{"char": "1", "rect": [12, 0, 8, 8]}]})");
  // Packs the given source under the same asset path each time, so only the font's content differs
  // between the two builds. Returns the exit code.
  auto describe = [&](const char* source) {
    Write("fonts.json", std::string(R"({"platform": "Android", "source": "src", "bundles": [
        {"name": "ui/fonts", "assets": [
          {"path": "Assets/UI/BitMapFont/num.png", "source": "ui/num.png"},
          {"path": "Assets/UI/BitMapFont/num.fontsettings", "source": ")") +
                            source + R"("}]}]})");
    return Run({"build", (dir_ / "fonts.json").string(), "--out", (dir_ / "fonts").string()});
  };
  ASSERT_EQ(describe("ui/num.fontsettings"), 0) << err.str();
  const fs::path built = dir_ / "fonts/package/ui/fonts.kiln3d";
  auto listing = Inspect(built);
  bool listed = false;
  for (const auto& e : listing["entries"].GetArray())
    listed |= std::string(e["path"].GetString()) == "Assets/UI/BitMapFont/num.fontsettings" &&
              std::string(e["type"].GetString()) == "BitmapFont";
  EXPECT_TRUE(listed) << out.str();
  std::string error;
  auto bundle = kiln::AssetBundle::LoadFromFile(built.string(), 0, error);
  ASSERT_TRUE(bundle) << error;
  // The bare file name is enough to find the asset; the full path is not needed.
  auto font = bundle->LoadAsset<kiln::Font>("num.fontsettings", kiln::AssetType::BitmapFont);
  ASSERT_TRUE(font) << bundle->lastError();
  ASSERT_TRUE(font->bitmap());
  EXPECT_EQ(font->bitmap()->texture->width(), 16);
  // The glyph is 8 wide in a font of size 8, so at size 16 it advances 8 * 16 / 8 = 16.
  EXPECT_FLOAT_EQ(font->Advance(U'2', 16), 16);
  EXPECT_EQ(bundle->LoadAsset<kiln::Font>("num", kiln::AssetType::Font), font)
      << "a bitmap font answers a load of a font";
  EXPECT_FALSE(bundle->LoadAsset("num.fontsettings", kiln::AssetType::TextAsset));

  EXPECT_EQ(describe("ui/bad.fontsettings"), 1);
  // 49 is the code point of "1", the glyph whose rect is out of range.
  EXPECT_NE(err.str().find("bitmap font: glyph 49: rect lies outside the texture"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("ui/bad.fontsettings"), std::string::npos) << err.str();
}

// Asking for help is an answer on stdout; a wrong command line is an error with the usage.
TEST_F(PackBundlesTest, HelpAndCommandLineErrors) {
  for (const char* help : {"help", "--help", "-h"}) {
    EXPECT_EQ(Run({help}), 0) << help;
    EXPECT_NE(out.str().find("usage: hearth-pack build"), std::string::npos) << help;
    EXPECT_EQ(err.str(), "") << help;
  }
  // No command, an unknown command, and an option without its value. All give exit code 2, which
  // keeps misuse apart from a build or inspection that fails with 1.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"bogus"}, {"build", "content.json", "--out"}}) {
    EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.str().find("usage: hearth-pack build"), std::string::npos);
  }
}

TEST_F(PackBundlesTest, RegistryLoadsFromTheBuiltPackage) {
  kiln::ManualClock clock;
  // The engine keeps a pointer to the clock, so the clock is declared first and destroyed last.
  // Time moves only when the test advances it.
  kiln::Engine engine({.clock = &clock, .logToStderr = false});
  Runtime rt(engine);
  ASSERT_EQ(Run({"build", (dir_ / "content.json").string(), "--out", (dir_ / "out").string(),
                 "--no-check"}),
            0)
      << err.str();
  resfw::Versions::Install({.bundleOpener = std::make_shared<resfw::EngineBundleOpener>()});
  Assets::basePath() = (dir_ / "out/package").string() + "/";
  // Nothing is ever written to this directory by the test, so the content has to come from the
  // package.
  Assets::updatePath() = (dir_ / "data").string() + "/";
  // The type and field names must match the strings in hero.prefab, as they are what ties the
  // prefab's data to this class.
  Assets::componentRegistry()->Register<Greeter>("Greeter").Field("greeting", &Greeter::greeting);
  Assets::Initialize();
  // Advances the clock one thirtieth of a second and steps the engine until done() holds, for at
  // most 100 frames. A load that never finishes thus becomes a failed assertion instead of a hang.
  auto step = [&](auto done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      clock.Advance(1.0 / 30);
      engine.Step();
    }
    return done();
  };
  auto init = Assets::Instance()->StartRoutine(Assets::InitManifest(false));
  ASSERT_TRUE(step([&] { return !init.running(); }));
  // Lookup ignores case: the description spells this path Assets/Common/deep/b.txt.
  EXPECT_TRUE(Assets::CheckExistPath("assets/common/deep/b.txt"));
  // The late bundle is not in the package, yet its asset is known, because the answer comes from
  // the manifests and not from the bundle files.
  EXPECT_TRUE(Assets::CheckExistPath("Assets/Late/late.txt"));

  auto prefab = Assets::LoadAsset("Assets/Prefabs/Hero.prefab", kiln::AssetType::Prefab, true);
  bool called = false;
  // Set only when the request ends without an error, so a failed load also fails the step below.
  prefab->AddListener([&](resfw::AssetRequest& r) { called = r.error().empty(); });
  ASSERT_TRUE(step([&] { return called; }));
  auto& bundles = Assets::requests().bundles();
  ASSERT_TRUE(bundles.Contains("common.kiln3d"));
  ASSERT_TRUE(bundles.Contains("base.kiln3d"));
  EXPECT_TRUE(bundles.Find("base.kiln3d")->isDone());
  // Checked before the text load further down, which takes its asset from this same bundle.
  EXPECT_EQ(bundles.Find("common.kiln3d")->refCount, 1);

  kiln::GameObject* hero = Assets::Instantiate(*prefab, nullptr);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->GetComponent<Greeter>()->greeting, "hello");
  EXPECT_NE(hero->transform()->Find("Sword"), nullptr);

  // With false as the last argument the asset is read at once, with no engine steps in between,
  // unlike the prefab load above.
  auto text = Assets::LoadAsset("ASSETS/Common/a.txt", kiln::AssetType::TextAsset, false);
  // The cast gives null both for a missing asset and for one of another type, so the single
  // assertion covers both.
  auto* t = dynamic_cast<kiln::TextAsset*>(text->asset.get());
  ASSERT_NE(t, nullptr) << text->error();
  EXPECT_EQ(t->text(), "common a");
}

}  // namespace
TEST_F(PackBundlesTest, ExtractWritesAnAssetsBytesAndNamesWhatABundleHolds) {
  ASSERT_EQ(Run({"build", (dir_ / "content.json").string(), "--out", (dir_ / "out").string(),
                 "--no-check"}),
            0)
      << err.str();
  const fs::path bundle = dir_ / "out/cdn/Android/common.kiln3d";
  const fs::path to = dir_ / "b.txt";
  ASSERT_EQ(Run({"extract", bundle.string(), "Assets/Common/deep/b.txt", "--out", to.string()}), 0)
      << err.str();
  std::ifstream in(to, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "common b");

  // An unknown asset is exit code 1, and the message lists what the bundle does hold. It is
  // compared whole, so the order of the names and the final newline count too.
  EXPECT_EQ(Run({"extract", bundle.string(), "Assets/Common/c.txt", "--out", to.string()}), 1);
  EXPECT_EQ(err.str(), "hearth-pack: " + bundle.string() +
                           " holds no asset \"Assets/Common/c.txt\"; it holds "
                           "Assets/Common/a.txt, Assets/Common/deep/b.txt\n");
  EXPECT_EQ(Run({"extract", (dir_ / "nope.kiln3d").string(), "a", "--out", to.string()}), 1);
  EXPECT_NE(err.str().find("no such file"), std::string::npos);
  // Leaving out the asset path is a command line error, hence 2 and not 1.
  EXPECT_EQ(Run({"extract", bundle.string(), "--out", to.string()}), 2);
}

}  // namespace hearth::test
