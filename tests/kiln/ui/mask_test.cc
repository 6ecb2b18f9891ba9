#include "kiln/ui/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden_image.h"
#include "kiln/render/camera.h"
#include "kiln/render/render_texture.h"
#include "kiln/ui/scroll_rect.h"
#include "kiln/ui/ui_draw_fixture.h"

namespace kiln {
namespace {

constexpr std::uint32_t kBackground = 0x202020ff, kFrame = 0x3040a0ff, kRed = 0xff0000ff,
                        kGreen = 0x00ff00ff, kYellow = 0xffff00ff, kCyan = 0x00ffffff,
                        kWhite = 0xffffffff, kMagenta = 0xff00ffff;
const std::filesystem::path kGolden = KILN_UI_GOLDEN_DIR;

Color Rgb(std::uint32_t c) {
  return {float(c >> 24 & 255) / 255, float(c >> 16 & 255) / 255, float(c >> 8 & 255) / 255, 1};
}

// A 64 × 64 scroll view at (16, 16) of a 96 × 96 screen, masked by its own frame, whose
// content is four stripes 32 high, each 96 wide (past the view's right edge), scrolled 16 up;
// the second stripe holds a smaller mask turned by 30 degrees around a big magenta square;
// a white bar after the view reaches out of it.
class MaskTest : public test::UiDrawTest {
 protected:
  void Build() {
    ASSERT_NO_FATAL_FAILURE(Start(96, 96));
    AddImage(canvas, {0, 0}, {96, 96}, Rgb(kBackground));
    Image* frame = AddImage(canvas, {16, 16}, {64, 64}, Rgb(kFrame));
    view = frame->gameObject();
    mask = view->AddComponent<Mask>();
    auto* scroll = view->AddComponent<ScrollRect>();
    GameObject* content = Node("content", view->transform(), {0, 0}, {64, 128});
    auto* crt = static_cast<RectTransform*>(content->transform());
    crt->SetAnchorMin({0, 1});
    crt->SetAnchorMax({0, 1});
    crt->SetPivot({0, 1});
    crt->SetAnchoredPosition({0, 16});
    scroll->SetContent(crt);
    const std::uint32_t stripes[] = {kRed, kGreen, kYellow, kCyan};
    for (int i = 0; i < 4; ++i) {
      Image* s =
          AddImage(content->transform(), {4, 128 - 32.f * float(i + 1)}, {96, 28}, Rgb(stripes[i]));
      s->gameObject()->SetName("stripe" + std::to_string(i));
    }
    Image* inner = AddImage(content->transform()->Find("stripe1"), {28, 2}, {24, 24}, Rgb(kWhite));
    inner->gameObject()->SetName("inner");
    inner->transform()->SetLocalRotation(Quaternion::Euler(0, 0, 30));
    inner->gameObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
    AddImage(inner->transform(), {-20, -20}, {64, 64}, Rgb(kMagenta))->gameObject()->SetName("big");
    AddImage(canvas, {40, 4}, {8, 88}, Rgb(kWhite))->gameObject()->SetName("bar");
    Frame();
  }
  GameObject* Node(const std::string& name, Transform* parent, Vector2 at, Vector2 size) {
    return UiDrawTest::Node(name, parent, at, size);
  }
  Image* AddImage(Transform* parent, Vector2 at, Vector2 size, Color color) {
    auto* image = Node("image", parent, at, size)->AddComponent<Image>();
    image->SetColor(color);
    return image;
  }
  Image* AddImage(Component* parent, Vector2 at, Vector2 size, Color color) {
    return AddImage(parent->transform(), at, size, color);
  }
  std::vector<std::string> HitNames(Vector2 at) {
    std::vector<RaycastResult> hits;
    graphic_raycaster::RaycastAll(engine, at, hits);
    std::vector<std::string> names;
    for (const RaycastResult& h : hits) names.push_back(h.gameObject.get()->name());
    return names;
  }

  GameObject* view = nullptr;
  Mask* mask = nullptr;
};

TEST_F(MaskTest, AMaskedScrollViewMatchesTheReference) {
  ASSERT_NO_FATAL_FAILURE(Build());
  golden::ExpectMatches(golden::Read(*renderer), kGolden / "masked_scroll_view.png");

  // Spot checks that do not depend on the reference (y from the top of the screen).
  EXPECT_EQ(Pixel(70, 18), kRed);         // the first stripe, its top half scrolled away
  EXPECT_EQ(Pixel(90, 18), kBackground);  // the stripe goes on past the view: clipped
  EXPECT_EQ(Pixel(18, 18), kFrame);       // the mask's own picture shows around the stripes
  EXPECT_EQ(Pixel(70, 78), kYellow);      // the third stripe is cut at the view's bottom
  EXPECT_EQ(Pixel(70, 82), kBackground);
  EXPECT_EQ(Pixel(44, 6), kWhite);  // a sibling after the view is not clipped by it
  EXPECT_EQ(Pixel(44, 90), kWhite);
  // The inner mask shows the magenta square only inside its turned shape, which it does not
  // draw itself; outside it the stripe stays.
  EXPECT_EQ(Pixel(60, 48), kMagenta);
  EXPECT_EQ(Pixel(75, 40), kGreen);
}

TEST_F(MaskTest, HitsOutsideAMaskDoNotReachWhatIsBelowIt) {
  ASSERT_NO_FATAL_FAILURE(Build());
  // Over the stripe beyond the view's right edge: only the background.
  EXPECT_EQ(HitNames({90, 78}), std::vector<std::string>{"image"});
  EXPECT_EQ(HitNames({70, 78}), (std::vector<std::string>{"stripe0", "image", "image"}));
  // Inside both masks the magenta square is hit; inside the outer only, not.
  EXPECT_EQ(HitNames({60, 48}).front(), "big");
  EXPECT_EQ(HitNames({75, 56}).front(), "stripe1");
  // A mask without a graphic on its object clips neither drawing nor hits.
  view->GetComponent<Image>()->SetEnabled(false);
  EXPECT_FALSE(mask->MaskEnabled());
  EXPECT_EQ(HitNames({90, 78}).front(), "stripe0");
  Frame();
  EXPECT_EQ(Pixel(90, 18), kRed);
}

// A render texture without depth still has the stencil a mask needs.
TEST_F(MaskTest, MasksClipInARenderTextureWithoutDepth) {
  ASSERT_NO_FATAL_FAILURE(Start(32, 32));
  auto* eye = engine.CreateGameObject("Camera");
  eye->transform()->SetLocalPosition({0, 0, -10});
  auto* camera = eye->AddComponent<Camera>();
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(1);
  camera->SetClearFlags(CameraClearFlags::SolidColor);
  camera->SetBackgroundColor({0, 1, 0, 1});
  auto texture = std::make_shared<RenderTexture>(32, 32, false);
  camera->SetTargetTexture(texture);
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  Image* frame = AddImage(canvas, {8, 8}, {16, 16}, Rgb(kWhite));
  frame->gameObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  AddImage(frame, {-8, -8}, {32, 32}, Rgb(kRed));
  Frame();
  std::vector<std::uint8_t> rgba;
  ASSERT_TRUE(renderer->ReadPixels(renderer->TargetOf(*texture), rgba));
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * 32 + size_t(x)) * 4;
    return std::uint32_t{rgba[i]} << 24 | std::uint32_t{rgba[i + 1]} << 16 |
           std::uint32_t{rgba[i + 2]} << 8 | rgba[i + 3];
  };
  EXPECT_EQ(at(16, 16), kRed);
  EXPECT_EQ(at(2, 2), kGreen);
  EXPECT_EQ(at(29, 29), kGreen);
}

}  // namespace
}  // namespace kiln
