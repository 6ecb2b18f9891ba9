#include "kiln/ui/canvas_renderer.h"

#include <gtest/gtest.h>

#include "golden_image.h"
#include "kiln/render/camera.h"
#include "kiln/ui/ui_draw_fixture.h"

namespace kiln {
namespace {

constexpr std::uint32_t kRed = 0xff0000ff, kBlue = 0x0000ffff, kBlack = 0x000000ff,
                        kGreen = 0x00ff00ff;
const std::filesystem::path kGolden = KILN_UI_GOLDEN_DIR;

class CanvasRendererTest : public test::UiDrawTest {};

// Four colours in quadrants, and a sliced sprite: red corners, green edges, a blue centre.
std::shared_ptr<Sprite> QuadrantSprite() {
  return test::WholeSprite(
      test::MakeTexture(2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffff00ff}));
}
std::shared_ptr<Sprite> FrameSprite() {
  std::vector<std::uint32_t> px(12 * 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool edgeX = x < 4 || x >= 8, edgeY = y < 4 || y >= 8;
      px[y * 12 + x] = edgeX && edgeY ? 0xff0000ff : edgeX || edgeY ? 0x00ff00ff : 0x0000ffff;
    }
  auto sprite = test::WholeSprite(test::MakeTexture(12, 12, px));
  sprite->SetBorder({4, 4, 4, 4});
  return sprite;
}

TEST_F(CanvasRendererTest, ImagesSimpleSlicedFilledAndRawMatchTheReference) {
  ASSERT_NO_FATAL_FAILURE(Start(128, 64));
  AddImage(canvas, {4, 34}, {26, 26}, Color::white(), QuadrantSprite());
  auto* sliced = AddImage(canvas, {36, 34}, {56, 26}, Color::white(), FrameSprite());
  sliced->SetType(Image::Type::Sliced);
  auto* horizontal = AddImage(canvas, {98, 34}, {26, 26}, Color::white(), QuadrantSprite());
  horizontal->SetType(Image::Type::Filled);
  horizontal->SetFillAmount(0.5f);
  auto* vertical = AddImage(canvas, {98, 4}, {26, 26}, Color::white(), QuadrantSprite());
  vertical->SetType(Image::Type::Filled);
  vertical->SetFillMethod(Image::FillMethod::Vertical);
  vertical->SetFillOrigin(1);
  vertical->SetFillAmount(0.25f);
  AddImage(canvas, {4, 4}, {26, 26}, {1, 1, 0, 0.5f});  // no sprite: the tinted rectangle
  auto* raw = Node("raw", canvas, {36, 4}, {56, 26})->AddComponent<RawImage>();
  raw->SetTexture(QuadrantSprite()->texture());
  raw->SetUVRect({0.5f, 0, 0.5f, 1});  // the right half
  Frame();
  golden::ExpectMatches(golden::Read(*renderer), kGolden / "images.png");

  // Spot checks that do not depend on the reference.
  EXPECT_EQ(Pixel(37, 5), kRed);  // a sliced corner keeps its pixel size
  EXPECT_EQ(Pixel(90, 28), kRed);
  EXPECT_EQ(Pixel(64, 5), kGreen);    // the top edge stretches
  EXPECT_EQ(Pixel(64, 17), kBlue);    // the centre stretches
  EXPECT_EQ(Pixel(120, 15), kBlack);  // the right half of the horizontal fill is empty
  EXPECT_EQ(Pixel(110, 55), kBlack);  // the vertical fill shows only the top quarter
}

TEST_F(CanvasRendererTest, ChineseAndLatinTextMatchTheReference) {
  ASSERT_NO_FATAL_FAILURE(Start(160, 48));
  auto* text = Node("text", canvas, {0, 0}, {160, 48})->AddComponent<Text>();
  text->SetText("更新资源 OK\n下载中 42%");
  text->SetFontSize(18);
  text->SetAlignment(TextAnchor::MiddleCenter);
  Frame();
  golden::ExpectMatches(golden::Read(*renderer), kGolden / "cjk_text.png", 8, 4);
  EXPECT_GT(ui->atlas().glyphCount(), 10);
}

TEST_F(CanvasRendererTest, CanvasesDrawInSortingOrderAndOverridingChildrenSortAlone) {
  ASSERT_NO_FATAL_FAILURE(Start(32, 32));
  AddImage(canvas, {0, 0}, {32, 32}, {1, 0, 0, 1});
  Canvas* second = NewCanvas("Second", -1);
  AddImage(second, {0, 0}, {32, 32}, {0, 0, 1, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);  // order 0 over order -1

  second->SetSortingOrder(1);
  Frame();
  EXPECT_EQ(Pixel(16, 16), kBlue);

  // A nested canvas with overrideSorting draws at its own order, above both.
  auto* nestedGo = Node("nested", canvas, {0, 0}, {16, 32});
  auto* nested = nestedGo->AddComponent<Canvas>();
  nested->SetOverrideSorting(true);
  nested->SetSortingOrder(5);
  AddImage(nested, {0, 0}, {16, 32}, {0, 1, 0, 1});
  Frame();
  EXPECT_EQ(Pixel(4, 16), kGreen);
  EXPECT_EQ(Pixel(28, 16), kBlue);
}

TEST_F(CanvasRendererTest, CanvasesMadeDestroyedOrHiddenAfterAFrameAreFollowed) {
  // The renderer keeps the engine's canvases between frames; every change must still show.
  ASSERT_NO_FATAL_FAILURE(Start(32, 32));
  AddImage(canvas, {0, 0}, {32, 32}, {1, 0, 0, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  Canvas* above = NewCanvas("Above", 1);
  AddImage(above, {0, 0}, {32, 32}, {0, 0, 1, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kBlue);
  above->gameObject()->SetActive(false);
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  above->gameObject()->SetActive(true);
  above->SetEnabled(false);
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  above->SetEnabled(true);
  Frame();
  EXPECT_EQ(Pixel(16, 16), kBlue);
  engine.DestroyImmediate(above);  // the component; its object stays
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  // A canvas added to an existing object, and then that object destroyed.
  Canvas* late = NewCanvas("Late", 2);
  AddImage(late, {0, 0}, {32, 32}, {0, 1, 0, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kGreen);
  engine.DestroyImmediate(late->gameObject());
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
}

TEST_F(CanvasRendererTest, QuadsOfOneTextureAndMaterialGoInOneDrawCall) {
  ASSERT_NO_FATAL_FAILURE(Start(64, 64));
  auto atlas = test::MakeTexture(2, 2, {kRed, kGreen, kBlue, kBlack});
  auto sprite = [&](float x) {
    return std::make_shared<Sprite>("s", atlas, SpriteRect{x, 0, 1, 2}, 0.5f, 0.5f);
  };
  for (int i = 0; i < 10; ++i)
    AddImage(canvas, {float(i), 0}, {4, 4}, Color::white(), sprite(i % 2));
  auto* label = Node("label", canvas, {0, 20}, {64, 20})->AddComponent<Text>();
  label->SetText("Batch");
  Frame();
  EXPECT_EQ(renderer->drawCalls(), 2);  // the atlas's pictures, then the glyphs

  // A picture after the text starts a third run; a material of its own a fourth.
  AddImage(canvas, {0, 50}, {4, 4}, Color::white(), sprite(0));
  auto gray = std::make_shared<Material>("gray", MaterialData{"Custom/UIGray", {}, {}, {}});
  AddImage(canvas, {10, 50}, {4, 4}, Color::white(), sprite(0))->SetMaterial(gray);
  Frame();
  EXPECT_EQ(renderer->drawCalls(), 4);

  ui->SetBatching(false);
  Frame();
  EXPECT_EQ(renderer->drawCalls(), 13);  // one per graphic
}

TEST_F(CanvasRendererTest, MaterialsChooseTheShaderAndItsProperties) {
  ASSERT_NO_FATAL_FAILURE(Start(32, 16));
  auto gray = std::make_shared<Material>("gray", MaterialData{"Custom/UIGray", {}, {}, {}});
  AddImage(canvas, {0, 0}, {16, 16}, {1, 0, 0, 1})->SetMaterial(gray);
  auto tint = std::make_shared<Material>("tint", MaterialData{"UI/Default", {}, {}, {}});
  tint->SetColor("_Color", {0, 1, 0, 1});
  AddImage(canvas, {16, 0}, {16, 16}, Color::white())->SetMaterial(tint->Clone());
  tint->SetColor("_Color", {0, 0, 1, 1});  // the clone keeps green
  Frame();
  EXPECT_EQ(Pixel(8, 8), 0x4c4c4cffu);  // red in grayscale: 0.299 × 255
  EXPECT_EQ(Pixel(24, 8), kGreen);
}

TEST_F(CanvasRendererTest, RectMaskClipsWhatIsBelowIt) {
  ASSERT_NO_FATAL_FAILURE(Start(32, 32));
  auto* mask = Node("mask", canvas, {8, 8}, {16, 16});
  mask->AddComponent<RectMask2D>();
  AddImage(mask->transform(), {-8, -8}, {32, 32}, {1, 0, 0, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  EXPECT_EQ(Pixel(4, 4), kBlack);
  EXPECT_EQ(Pixel(27, 27), kBlack);
}

TEST_F(CanvasRendererTest, CameraCanvasDrawsIntoItsCameraAfterTheClear) {
  ASSERT_NO_FATAL_FAILURE(Start(32, 32));
  auto* eye = engine.CreateGameObject("Camera");
  eye->SetTag("MainCamera");
  eye->transform()->SetLocalPosition({0, 0, -10});
  auto* camera = eye->AddComponent<Camera>();
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(1);
  camera->SetClearFlags(CameraClearFlags::SolidColor);
  camera->SetBackgroundColor({0, 1, 0, 1});
  EXPECT_EQ(Camera::main(engine), camera);
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  canvas->SetPlaneDistance(5);
  AddImage(canvas, {8, 8}, {16, 16}, {1, 0, 0, 1});
  Frame();
  EXPECT_EQ(Pixel(16, 16), kRed);
  EXPECT_EQ(Pixel(2, 2), kGreen);

  // Screen points map through the camera onto the canvas's rectangles.
  auto* rt = dynamic_cast<RectTransform*>(canvas->transform()->GetChild(0));
  EXPECT_TRUE(rect_transform_utility::RectangleContainsScreenPoint(*rt, {16, 16}, camera));
  EXPECT_FALSE(rect_transform_utility::RectangleContainsScreenPoint(*rt, {4, 4}, camera));
  Vector2 local;
  ASSERT_TRUE(
      rect_transform_utility::ScreenPointToLocalPointInRectangle(*rt, {20, 12}, camera, local));
  EXPECT_NEAR(local.x, 12, 1e-3);
  EXPECT_NEAR(local.y, 4, 1e-3);
}

}  // namespace
}  // namespace kiln
