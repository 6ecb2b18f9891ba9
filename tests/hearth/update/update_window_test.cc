#include "hearth/update/update_window.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "hearth/config/env_config.h"
#include "kiln/bundle/assets.h"
#include "kiln/bundle/bundle_format.h"
#include "ui_fixture.h"

namespace hearth {
namespace {

// A bundle request that records what the window asks of it.
struct FakeRequest : BundleRequest {
  // Left null, it makes LoadSprite answer like a bundle that lacks the sprite.
  std::shared_ptr<kiln::Sprite> sprite;
  std::vector<std::string> asked;
  int unloads = 0;
  std::shared_ptr<kiln::Sprite> LoadSprite(const std::string& name) override {
    asked.push_back(name);
    return sprite;
  }
  void UnloadNow() override { ++unloads; }
};

std::shared_ptr<kiln::Sprite> MakeSprite() {
  auto texture = std::make_shared<kiln::Texture2D>("t", 2, 2, std::vector<std::uint8_t>(16));
  return std::make_shared<kiln::Sprite>("ui_dl_bg_01", texture, kiln::SpriteRect{0, 0, 2, 2}, .5f,
                                        .5f);
}

// A 2 x 2 RGBA PNG.
std::vector<std::uint8_t> TinyPng() {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one PNG chunk: big-endian data length, type, data, then a CRC. The length counts the
  // data alone, while the CRC covers type and data, which is why body joins the two. For the
  // 13-byte IHDR the length bytes are 0, 0, 0, 13.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), uInt(body.size())));
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
  };
  // Width 2, height 2, 8 bits per channel, colour type 6 (RGBA), then standard compression and
  // filtering, no interlacing.
  chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0});
  std::vector<std::uint8_t> raw;
  for (int row = 0; row < 2; ++row) {
    // Each row starts with a filter byte, 0 for unfiltered, so raw ends at 2 * (1 + 2 * 4) = 18
    // bytes.
    raw.push_back(0);
    for (int px = 0; px < 2; ++px) raw.insert(raw.end(), {10, 20, 30, 255});
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  // compress replaced the upper bound in size with the real length; without the cut, unused bytes
  // would end up in IDAT.
  z.resize(size);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// The window's sources as a test sets them: each hook, or the base's answer.
class FakeWindowAssets final : public UpdateWindowAssets {
 public:
  std::function<kiln::GameObject*()> loadTemplate;
  std::function<std::shared_ptr<BundleRequest>(const std::string&)> loadBundle;
  std::function<std::shared_ptr<kiln::Asset>(const std::string&, kiln::AssetType, bool)> loadAsset;

  kiln::GameObject* LoadTemplate(kiln::Engine& engine) override {
    return loadTemplate ? loadTemplate() : UpdateWindowAssets::LoadTemplate(engine);
  }
  std::shared_ptr<BundleRequest> LoadBundle(const std::string& path) override {
    return loadBundle ? loadBundle(path) : nullptr;
  }
  std::shared_ptr<kiln::Asset> LoadAsset(const std::string& path, kiln::AssetType type,
                                         bool isAsync) override {
    return loadAsset ? loadAsset(path, type, isAsync) : nullptr;
  }
};

class UpdateWindowTest : public test::UpdateUiTest {
 protected:
  UpdateWindowTest() {
    config = std::make_shared<EnvConfig>();
    config->package = 7;
    EnvConfig::SetInstance(config);
    assets = std::make_shared<FakeWindowAssets>();
    assets->loadBundle = [this](const std::string& path) -> std::shared_ptr<BundleRequest> {
      bundlePaths.push_back(path);
      return request;
    };
    request = std::make_shared<FakeRequest>();
    request->sprite = MakeSprite();
  }
  UpdateWindowBinding Binding() {
    return {.assets = assets,
            .setListener = [this](IUpdater* l) { listener = l; },
            .listener = [this] { return listener; }};
  }
  kiln::GameObject* OpenWindow(float scale) { return OpenUpdateWindow(engine, scale, Binding()); }
  // Opens the window and lets it start.
  UpdateWindow* Open(float scale = 1) {
    root = OpenWindow(scale);
    if (!root) return nullptr;
    Frame();
    return root->GetComponent<UpdateWindow>();
  }
  kiln::GameObject* Child(const char* path) const {
    auto* t = root->transform()->Find(path);
    return t ? t->gameObject() : nullptr;
  }

  std::shared_ptr<EnvConfig> config;
  std::shared_ptr<FakeWindowAssets> assets;
  std::shared_ptr<FakeRequest> request;
  std::vector<std::string> bundlePaths;
  IUpdater* listener = nullptr;
  kiln::GameObject* root = nullptr;
};

TEST_F(UpdateWindowTest, OpensUnderTheShowAreaWithTheTemplateTree) {
  UpdateWindow* window = Open(1.5f);
  ASSERT_TRUE(window);
  EXPECT_EQ(root->transform()->parent(), showArea->transform());
  EXPECT_EQ(engine.Find("UIRoot/RootCanvas/ShowArea/Updatewindow"), root);
  for (const char* path : {"bg", "logo", "version", "progress/progressBar", "progressText"})
    EXPECT_TRUE(Child(path)) << path;
  EXPECT_EQ(Child("bg")->transform()->localScale(), (kiln::Vector3{1.5f, 1.5f, 1}));
  EXPECT_EQ(window->bg.get(), Child("bg")->GetComponent<kiln::Image>());
  EXPECT_EQ(window->progressBar.get(), Child("progress/progressBar")->GetComponent<kiln::Image>());
  EXPECT_TRUE(errors.empty());
}

TEST_F(UpdateWindowTest, MissingTemplateIsLoggedAndGivesNoWindow) {
  assets->loadTemplate = [] { return nullptr; };
  EXPECT_EQ(OpenWindow(1), nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"没有找到UpdateWindow预设"});
}

TEST_F(UpdateWindowTest, StartBecomesListenerResetsTheBarAndShowsThePackagesBackground) {
  root = OpenWindow(1);
  auto* window = root->GetComponent<UpdateWindow>();
  window->progressBar->SetFillAmount(1);
  EXPECT_EQ(listener, nullptr);  // not before the window starts
  Frame();
  EXPECT_EQ(listener, window);
  EXPECT_FLOAT_EQ(window->progressBar->fillAmount(), 0);
  EXPECT_EQ(bundlePaths, std::vector<std::string>{"extra/7/ui_dl_bg_01.jpg"});
  EXPECT_EQ(request->asked, std::vector<std::string>{"ui_dl_bg_01"});
  EXPECT_EQ(window->bg->sprite(), request->sprite);
  EXPECT_EQ(window->request, request);

  engine.Destroy(root);
  Frame();
  EXPECT_EQ(request->unloads, 1);  // released once, at once
  EXPECT_EQ(listener, nullptr);
}

TEST_F(UpdateWindowTest, MissingBackgroundLeavesTheImageEmpty) {
  request->sprite = nullptr;
  EXPECT_EQ(Open()->bg->sprite(), nullptr);
  engine.DestroyImmediate(root);

  request = nullptr;  // no bundle at all
  UpdateWindow* window = Open();
  EXPECT_EQ(window->bg->sprite(), nullptr);
  EXPECT_EQ(window->request, nullptr);
  EXPECT_TRUE(errors.empty());
}

TEST_F(UpdateWindowTest, BackgroundComesFromTheFirstRootHoldingTheBundle) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("hearth-uiwin-" + std::to_string(::getpid()));
  fs::create_directories(dir / "base" / "extra" / "7");
  fs::create_directories(dir / "update");
  kiln::BundleWriter writer;
  writer.Add("tex/ui_dl_bg_01.png", kiln::AssetType::Texture2D, TinyPng());
  writer.Add("extra/7/ui_dl_bg_01.jpg", kiln::AssetType::Sprite,
             std::string_view(R"({"texture": "tex/ui_dl_bg_01.png"})"));
  ASSERT_FALSE(writer.WriteFile((dir / "base/extra/7/ui_dl_bg_01.jpg.kiln3d").string()));
  assets->loadBundle =
      LoadBundleFiles({(dir / "update").string() + "/", (dir / "base").string() + "/"});

  UpdateWindow* window = Open();
  auto sprite = window->bg->sprite();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->texture()->width(), 2);
  engine.DestroyImmediate(root);
  EXPECT_FALSE(sprite->alive());  // the bundle went with its objects

  config->package = 8;  // no bundle for this package
  EXPECT_EQ(Open()->bg->sprite(), nullptr);
  fs::remove_all(dir);
}

TEST_F(UpdateWindowTest, LogoFlagInTheConfigurationShowsOrHidesTheLogo) {
  struct Case {
    const char* otherParam;
    bool before, after;
  };
  const Case cases[] = {
      {R"({"logo":false})", true, false},
      {R"({"a":1,"logo":false,"b":2})", true, false},
      {R"({"logo":true})", false, true},
      {R"({"x":{"logo":true},"y":0})", false, true},
      {R"({"logo": false})", true, true},  // no match: the template's state stays
      {R"({"logo":false])", true, true},
      {R"({"logos":false})", true, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.otherParam);
    config->otherParam = c.otherParam;
    root = OpenWindow(1);
    Child("logo")->SetActive(c.before);
    Frame();
    EXPECT_EQ(Child("logo")->activeSelf(), c.after);
    engine.DestroyImmediate(root);
  }
}

TEST_F(UpdateWindowTest, ProgressVersionAndMessageTexts) {
  UpdateWindow* window = Open();
  auto* bar = window->progressBar->rectTransform();
  struct Case {
    float progress, width;
  };
  // The width is 1266 times the progress held to 0..1: 0.5 gives 633, 1.7 gives 1266 and -0.2
  // gives 0.
  for (auto [progress, width] :
       {Case{0.5f, 633}, Case{0, 0}, Case{1, 1266}, Case{1.7f, 1266}, Case{-0.2f, 0}}) {
    window->OnProgress(progress);
    EXPECT_EQ(bar->sizeDelta(), (kiln::Vector2{width, 16})) << progress;
  }
  window->OnVersion("12");
  EXPECT_EQ(window->version->text(), "APP: 4.0    RES: 12");
  window->OnMessage("正在检查更新");
  EXPECT_EQ(window->progressText->text(), "正在检查更新");
  // Neither call clears the last message, and the bar is still at the zero width left by the -0.2
  // case.
  window->OnStart();
  window->OnClear();
  EXPECT_EQ(window->progressText->text(), "正在检查更新");
  EXPECT_EQ(bar->sizeDelta(), (kiln::Vector2{0, 16}));
}

TEST_F(UpdateWindowTest, GetAssetLogsAMissingPath) {
  UpdateWindow* window = Open();
  auto texture = std::make_shared<kiln::Texture2D>("t", 1, 1, std::vector<std::uint8_t>(4));
  std::vector<std::string> asked;
  assets->loadAsset = [&](const std::string& path, kiln::AssetType,
                          bool) -> std::shared_ptr<kiln::Asset> {
    asked.push_back(path);
    if (path == "Assets/UI/a.png") return texture;
    return nullptr;
  };
  EXPECT_EQ(window->GetAsset("Assets/UI/a.png", kiln::AssetType::Texture2D, false), texture);
  EXPECT_EQ(window->GetAsset("Assets/UI/b.png", kiln::AssetType::Texture2D, true), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"Assets/UI/a.png", "Assets/UI/b.png"}));
  EXPECT_EQ(errors, std::vector<std::string>{"未找到Assets/UI/b.png文件"});
}

TEST(BackgroundPathTest, PackageNumberAndAssetName) {
  EXPECT_EQ(BackgroundPath(7), "extra/7/ui_dl_bg_01.jpg");
  EXPECT_EQ(BackgroundPath(0), "extra/0/ui_dl_bg_01.jpg");
  EXPECT_EQ(BackgroundPath(-3), "extra/-3/ui_dl_bg_01.jpg");
  // Directory and extension are dropped; a name with neither comes back unchanged.
  EXPECT_EQ(BackgroundAssetName("extra/7/ui_dl_bg_01.jpg"), "ui_dl_bg_01");
  EXPECT_EQ(BackgroundAssetName("plain"), "plain");
}

}  // namespace
}  // namespace hearth
