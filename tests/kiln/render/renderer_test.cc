/*
 * Renders small scenes without a window and checks the result by reading pixels back. The fixture
 * ties a manually clocked engine to a headless renderer; a test places cameras and quads, steps a
 * frame, then samples the screen or a target texture, or asks the renderer for its draw, upload
 * and pool counters. The camera's coordinate conversions are checked separately, with an engine
 * and no renderer.
 */
#include "kiln/render/renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kiln/bundle/asset_decoders.h"
#include "kiln/core/engine.h"
#include "kiln/render/camera.h"
#include "kiln/render/mesh.h"
#include "scratch_dir.h"

namespace kiln {
namespace {

constexpr std::uint32_t kRed = 0xff0000ff, kGreen = 0x00ff00ff, kBlue = 0x0000ffff,
                        kBlack = 0x000000ff;

std::uint32_t At(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) |
         (std::uint32_t{rgba[i + 2]} << 8) | rgba[i + 3];
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an orthographic size of 1 the view is 2 units high, so 16 pixels give 8 per unit: a
    // centred unit quad covers pixels 4 to 11 on both axes.
    engine.screen() = {16, 16};
    std::string error;
    renderer = Renderer::CreateHeadless(engine, error);
    ASSERT_TRUE(renderer) << "no headless OpenGL ES context: " << error;
    logSub = engine.log().OnMessage(
        [this](std::string_view text, std::string_view, LogType) { logs.emplace_back(text); });
  }
  void TearDown() override {
    engine.Shutdown();
    renderer.reset();
  }
  // An orthographic camera at z = -10 seeing x, y in -1..1.
  Camera* NewCamera(const std::string& name, float depth, CameraClearFlags flags, Color clear) {
    auto* go = engine.CreateGameObject(name);
    go->transform()->SetLocalPosition({0, 0, -10});
    auto* c = go->AddComponent<Camera>();
    c->SetOrthographic(true);
    c->SetOrthographicSize(1);
    c->SetDepth(depth);
    c->SetClearFlags(flags);
    c->SetBackgroundColor(clear);
    return c;
  }
  // A quad of `scale` world units at the origin, drawn with `material`.
  MeshRenderer* NewQuad(int layer, std::shared_ptr<Material> material, float scale = 1) {
    auto* go = engine.CreateGameObject("quad");
    go->SetLayer(layer);
    go->transform()->SetLocalScale({scale, scale, 1});
    go->AddComponent<MeshFilter>()->SetMesh(Mesh::Quad());
    auto* r = go->AddComponent<MeshRenderer>();
    r->SetMaterial(std::move(material));
    return r;
  }
  static std::shared_ptr<Material> Colored(Color c) {
    auto m = std::make_shared<Material>("m", MaterialData{"Unlit/Texture", {}, {}, {}});
    m->SetColor("_Color", c);
    return m;
  }
  std::uint32_t ScreenPixel(int x, int y) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->ReadScreen(rgba, w, h));
    return At(rgba, w, x, y);
  }
  void Frame() {
    clock.Advance(1.0 / 30);
    engine.Step();
  }

  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  std::unique_ptr<Renderer> renderer;
  std::vector<std::string> logs;
  // Declared last so that it is destroyed first, before the logs its callback writes to.
  Log::Subscription logSub;
};

TEST_F(RendererTest, CamerasDrawInDepthOrderWithTheirClearFlagsAndCullingMasks) {
  // Created before the back camera, so the result has to come from depth and not creation order:
  // depth 0 clears to red, then depth 1 clears only the depth buffer and leaves the colour.
  NewCamera("front", 1, CameraClearFlags::Depth, {});
  NewCamera("back", 0, CameraClearFlags::SolidColor, {1, 0, 0, 1});
  NewQuad(0, Colored({0, 0, 1, 1}));  // centre half of the view
  Frame();
  EXPECT_EQ(ScreenPixel(1, 1), kRed);  // the back camera's clear, kept by the front one
  EXPECT_EQ(ScreenPixel(8, 8), kBlue);
  EXPECT_EQ(renderer->drawCalls(), 2);  // each camera drew the quad

  // Layer 0 out of both masks: only the clear is left.
  for (Camera* c : Camera::allCameras(engine)) c->SetCullingMask(~1);
  Frame();
  EXPECT_EQ(ScreenPixel(8, 8), kRed);
  // Zero and not two, because the count covers the latest frame alone.
  EXPECT_EQ(renderer->drawCalls(), 0);
}

TEST_F(RendererTest, ACameraWithATargetTextureDrawsThereAndNotOnTheScreen) {
  Camera* c = NewCamera("offscreen", 0, CameraClearFlags::SolidColor, {0, 1, 0, 1});
  // Twice as wide as high, so the view spans 4 by 2 units at 2 pixels per unit, and the unit quad
  // covers columns 3 to 4 and rows 1 to 2: (4, 2) is inside it, (0, 0) shows the clear colour.
  auto target = std::make_shared<RenderTexture>(8, 4);
  c->SetTargetTexture(target);
  NewQuad(0, Colored({0, 0, 1, 1}));
  Frame();
  EXPECT_EQ(ScreenPixel(8, 8), kBlack);
  std::vector<std::uint8_t> rgba;
  ASSERT_TRUE(renderer->ReadPixels(renderer->TargetOf(*target), rgba));
  ASSERT_EQ(rgba.size(), 8u * 4 * 4);
  EXPECT_EQ(At(rgba, 8, 0, 0), kGreen);
  EXPECT_EQ(At(rgba, 8, 4, 2), kBlue);
  EXPECT_EQ(c->pixelWidth(), 8);
}

TEST_F(RendererTest, PropertyBlocksOverrideTheSharedMaterialForOneRenderer) {
  NewCamera("camera", 0, CameraClearFlags::SolidColor, {0, 0, 0, 1});
  auto shared = Colored({1, 0, 0, 1});
  // At 0.9 wide and centred on -0.5 and 0.5, the quads span about pixels 0.4 to 7.6 and 8.4 to
  // 15.6, so they don't overlap and each sampled pixel belongs to one of them.
  MeshRenderer* left = NewQuad(0, shared, 0.9f);
  left->transform()->SetLocalPosition({-0.5f, 0, 0});
  MeshRenderer* right = NewQuad(0, shared, 0.9f);
  right->transform()->SetLocalPosition({0.5f, 0, 0});
  MaterialPropertyBlock block;
  block.SetColor("_Color", {0, 1, 0, 1});
  // The left quad uses the same material without a block and must stay red, which shows that the
  // override doesn't leak into the material.
  right->SetPropertyBlock(block);
  Frame();
  EXPECT_EQ(ScreenPixel(4, 8), kRed);
  EXPECT_EQ(ScreenPixel(12, 8), kGreen);
}

TEST_F(RendererTest, TexturesUploadOnceAndGoWithTheirAsset) {
  NewCamera("camera", 0, CameraClearFlags::SolidColor, {0, 0, 0, 1});
  auto texture =
      std::make_shared<Texture2D>("blue", 1, 1, std::vector<std::uint8_t>{0, 0, 255, 255});
  // White leaves the texel's blue unchanged, and is the colour that remains once the texture is
  // gone.
  auto material = Colored(Color::white());
  material->SetTexture("_MainTex", texture);
  NewQuad(0, material, 2);
  Frame();
  Frame();
  EXPECT_EQ(ScreenPixel(8, 8), kBlue);
  EXPECT_EQ(renderer->textures().uploads(), 1);
  EXPECT_EQ(renderer->textures().resident(), 1);

  texture->DestroyAsset();  // its bundle unloaded with its objects
  // The local pointer still owns the texture object here, so its uploaded copy goes because of
  // DestroyAsset and not because the last owner let go.
  Frame();
  EXPECT_EQ(renderer->textures().resident(), 0);
  EXPECT_EQ(renderer->textures().uploads(), 1);  // the material still names it: drawn as none
  EXPECT_EQ(ScreenPixel(8, 8), 0xffffffffu);
}

TEST_F(RendererTest, TemporaryRenderTexturesComeBackFromThePool) {
  auto a = renderer->GetTemporary(32, 32);
  renderer->ReleaseTemporary(a);
  renderer->ReleaseTemporary(a);  // twice is once
  EXPECT_EQ(renderer->pooledTemporaries(), 1);
  // This takes the texture out of the pool again, which is why it is released once more before the
  // ageing check.
  EXPECT_EQ(renderer->GetTemporary(32, 32), a);
  EXPECT_NE(renderer->GetTemporary(16, 16), a);
  renderer->ReleaseTemporary(a);
  // 40 frames of 1/30 s move the manual clock on by about 1.33 s.
  for (int i = 0; i < 40; ++i) Frame();  // unused for a while: dropped
  EXPECT_EQ(renderer->pooledTemporaries(), 0);
}

TEST_F(RendererTest, AnUnknownShaderDrawsWithTheDefaultAndIsLoggedOnce) {
  NewCamera("camera", 0, CameraClearFlags::SolidColor, {0, 0, 0, 1});
  auto m = std::make_shared<Material>("m", MaterialData{"Custom/Nowhere", {}, {}, {}});
  NewQuad(0, m, 2);
  Frame();
  // The second frame meets the same unknown name again and must add no further log line.
  Frame();
  EXPECT_EQ(ScreenPixel(8, 8), 0xffffffffu);
  EXPECT_EQ(
      std::count(logs.begin(), logs.end(), "no shader Custom/Nowhere; drawing with UI/Default"), 1);
}

TEST_F(RendererTest, AScreenshotIsThePngOfTheScreen) {
  NewCamera("camera", 0, CameraClearFlags::SolidColor, {0, 0, 1, 1});
  NewQuad(0, Colored({1, 0, 0, 1}));
  Frame();
  const auto path = scratch::FreshDirectory("render_") / "frame.png";
  std::string error;
  ASSERT_TRUE(renderer->SaveScreenshot(path.string(), error)) << error;
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators copy raw bytes; formatted reads would skip whitespace values and
  // corrupt the PNG data.
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto decoded = DecodeImage("frame", bytes, error);
  ASSERT_TRUE(decoded) << error;
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(renderer->ReadScreen(rgba, w, h));
  EXPECT_EQ(decoded->rgba(), rgba);
  EXPECT_EQ(decoded->PixelRGBA(0, 0), kBlue);
  EXPECT_EQ(decoded->PixelRGBA(8, 8), kRed);
}

TEST(CameraTest, ScreenPointsAndWorldPointsRoundTrip) {
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  engine.screen() = {200, 100};
  auto* go = engine.CreateGameObject("eye");
  go->transform()->SetLocalPosition({1, 2, -5});
  auto* camera = go->AddComponent<Camera>();
  for (bool ortho : {false, true}) {
    camera->SetOrthographic(ortho);
    const Vector3 world{1.5f, 2.25f, 3};
    const Vector3 screen = camera->WorldToScreenPoint(world);
    // Screen z is the distance in front of the camera, 3 - (-5) = 8, in both projections.
    EXPECT_NEAR(screen.z, 8, 1e-3) << ortho;
    // The way back needs that z: in perspective, x and y alone name a ray and not a point.
    const Vector3 back = camera->ScreenToWorldPoint(screen);
    EXPECT_NEAR(back.x, world.x, 1e-3) << ortho;
    EXPECT_NEAR(back.y, world.y, 1e-3) << ortho;
    EXPECT_NEAR(back.z, world.z, 1e-3) << ortho;
    // The camera's own axis lands in the middle of the screen.
    const Vector3 centre = camera->WorldToScreenPoint({1, 2, 10});
    EXPECT_NEAR(centre.x, 100, 1e-3);
    EXPECT_NEAR(centre.y, 50, 1e-3);
  }
}

}  // namespace
}  // namespace kiln
