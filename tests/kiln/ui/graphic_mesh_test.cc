/*
 * Checks the quads that BuildImageQuads makes for an image in a given rectangle, with no canvas,
 * layout or drawing involved. Each test makes an image from the fixture's sprite, sets its type
 * and options, passes the rectangle in directly, and compares corner positions and uvs with values
 * worked out by hand. Expectations rest on the sprite covering u from 0.5 to 1 and v from 0.25 at
 * its bottom to 0 at its top.
 */
#include "kiln/ui/graphic_mesh.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"
#include "kiln/ui/image.h"
#include "kiln/ui/ui_draw_fixture.h"

namespace kiln {
namespace {

// The covered area of a quad list as (xMin, yMin, xMax, yMax) and the uv at its corners.
struct Extent {
  float x0, y0, x1, y1;
};
Extent Bounds(const std::vector<UiQuad>& quads) {
  // Starts inside out so that the first corner replaces all four values. An empty list comes back
  // in this inverted state.
  Extent e{1e9f, 1e9f, -1e9f, -1e9f};
  for (const UiQuad& q : quads)
    for (const Vector2& p : q.position) {
      e.x0 = std::min(e.x0, p.x), e.y0 = std::min(e.y0, p.y);
      e.x1 = std::max(e.x1, p.x), e.y1 = std::max(e.y1, p.y);
    }
  return e;
}

class GraphicMeshTest : public ::testing::Test {
 protected:
  Image* NewImage(std::shared_ptr<Sprite> sprite) {
    auto* image = engine.CreateGameObject<RectTransform>("image")->AddComponent<Image>();
    image->SetSprite(std::move(sprite));
    return image;
  }
  // Declared before the engine, which holds its address: members are destroyed in reverse order,
  // so the clock outlives the engine.
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  // A 20 × 10 sprite in the upper right part of a 40 × 40 texture.
  std::shared_ptr<Sprite> sprite = std::make_shared<Sprite>(
      "s", test::MakeTexture(40, 40, std::vector<std::uint32_t>(1600, 0xffffffff)),
      SpriteRect{20, 30, 20, 10}, .5f, .5f);
};

TEST_F(GraphicMeshTest, SimpleImagesShowTheSpritesAreaOfItsTexture) {
  std::vector<UiQuad> quads;
  BuildImageQuads(*NewImage(sprite), {0, 0, 100, 50}, quads);
  ASSERT_EQ(quads.size(), 1u);
  // Rows run from the top: the sprite's top edge (y = 40 of 40) is v = 0.
  EXPECT_FLOAT_EQ(quads[0].uv[0].x, 0.5f);  // bottom-left
  // The sprite's bottom edge is y = 30 of 40, so v = (40 - 30) / 40 = 0.25.
  EXPECT_FLOAT_EQ(quads[0].uv[0].y, 0.25f);
  EXPECT_FLOAT_EQ(quads[0].uv[2].x, 1.f);  // top-right
  EXPECT_FLOAT_EQ(quads[0].uv[2].y, 0.f);

  // Keeping the aspect (2:1) in a square centres a 100 × 50 picture.
  Image* kept = NewImage(sprite);
  kept->SetPreserveAspect(true);
  // Emptied before the next build so that the bounds cover that build alone.
  quads.clear();
  BuildImageQuads(*kept, {0, 0, 100, 100}, quads);
  const Extent e = Bounds(quads);
  EXPECT_FLOAT_EQ(e.y0, 25);
  EXPECT_FLOAT_EQ(e.y1, 75);

  // No sprite: the plain rectangle, cut by the fill when the image is filled.
  Image* plain = NewImage(nullptr);
  plain->SetType(Image::Type::Sliced);
  quads.clear();
  BuildImageQuads(*plain, {0, 0, 10, 10}, quads);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_FLOAT_EQ(Bounds(quads).x1, 10);
  plain->SetType(Image::Type::Filled);
  plain->SetFillAmount(0);
  quads.clear();
  BuildImageQuads(*plain, {0, 0, 10, 10}, quads);
  EXPECT_TRUE(quads.empty());
  // Half of the 10 wide rectangle stays, cut on the right, with the fill method and origin left at
  // their defaults.
  plain->SetFillAmount(0.5f);
  BuildImageQuads(*plain, {0, 0, 10, 10}, quads);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_FLOAT_EQ(Bounds(quads).x1, 5);
}

TEST_F(GraphicMeshTest, SlicedBordersKeepTheirSizeAndShrinkInASmallRectangle) {
  // The order is left, bottom, right, top: in the 100 × 50 case the inner lines are at 4, 2, 100 -
  // 6 = 94 and 50 - 3 = 47. The fixture is built anew for each test, so the border does not reach
  // the others.
  sprite->SetBorder({4, 2, 6, 3});
  Image* image = NewImage(sprite);
  image->SetType(Image::Type::Sliced);
  // Edges are absolute, so the third case adds its x of 10: 10 + 4 = 14 and 110 - 6 = 104. When
  // the borders shrink to fit, both inner lines meet: 4 × 0.5 = 2 and 5 - 6 × 0.5 = 2 across, 2 ×
  // 0.8 = 1.6 and 4 - 3 × 0.8 = 1.6 up.
  struct Case {
    Rect rect;
    float leftEdge, rightEdge, bottomEdge, topEdge;  // inner lines of the nine slices
  } cases[] = {
      {{0, 0, 100, 50}, 4, 94, 2, 47},
      {{0, 0, 5, 50}, 2, 2, 2, 47},            // 4 + 6 > 5: both shrink by a half
      {{10, 0, 100, 4}, 14, 104, 1.6f, 1.6f},  // 2 + 3 > 4: shrunk to 0.8
  };
  for (const Case& c : cases) {
    std::vector<UiQuad> quads;
    BuildImageQuads(*image, c.rect, quads);
    std::vector<float> xs, ys;
    // Corner 0 is a quad's bottom-left, so these lists hold the lines on which the slices begin.
    for (const UiQuad& q : quads) xs.push_back(q.position[0].x), ys.push_back(q.position[0].y);
    auto has = [](const std::vector<float>& v, float x) {
      return std::any_of(v.begin(), v.end(), [x](float y) { return std::fabs(x - y) < 1e-4f; });
    };
    EXPECT_TRUE(has(xs, c.leftEdge)) << c.rect.width;
    EXPECT_TRUE(has(ys, c.bottomEdge)) << c.rect.height;
    // The slices furthest right and up begin on the right and top inner lines, so the largest
    // start gives those lines. Starting from 0 works because no rectangle here has negative
    // coordinates.
    float maxLeft = 0, maxBottom = 0;
    for (const UiQuad& q : quads) {
      maxLeft = std::max(maxLeft, q.position[0].x);
      maxBottom = std::max(maxBottom, q.position[0].y);
    }
    EXPECT_NEAR(maxLeft, c.rightEdge, 1e-4);
    EXPECT_NEAR(maxBottom, c.topEdge, 1e-4);
    EXPECT_LE(quads.size(), 9u);
  }
}

TEST_F(GraphicMeshTest, FilledImagesShowTheirAmountFromTheirOrigin) {
  Image* image = NewImage(sprite);
  image->SetType(Image::Type::Filled);
  // The uv is cut along with the rectangle. Filled from the right by a quarter, the picture starts
  // at 75 of 100, so u0 = 0.5 + 0.75 × 0.5 = 0.875; filled from the top by a half, v0 = 0.25 - 0.5
  // × 0.25 = 0.125.
  struct Case {
    Image::FillMethod method;
    int origin;
    float amount;
    Extent expected;
    float u0, v0;  // uv at the bottom-left corner
  } cases[] = {
      {Image::FillMethod::Horizontal, 0, .25f, {0, 0, 25, 50}, .5f, .25f},
      {Image::FillMethod::Horizontal, 1, .25f, {75, 0, 100, 50}, .875f, .25f},
      {Image::FillMethod::Vertical, 0, .5f, {0, 0, 100, 25}, .5f, .25f},
      {Image::FillMethod::Vertical, 1, .5f, {0, 25, 100, 50}, .5f, .125f},
  };
  for (const Case& c : cases) {
    image->SetFillMethod(c.method);
    image->SetFillOrigin(c.origin);
    image->SetFillAmount(c.amount);
    std::vector<UiQuad> quads;
    BuildImageQuads(*image, {0, 0, 100, 50}, quads);
    ASSERT_EQ(quads.size(), 1u);
    const Extent e = Bounds(quads);
    EXPECT_FLOAT_EQ(e.x0, c.expected.x0);
    EXPECT_FLOAT_EQ(e.y0, c.expected.y0);
    EXPECT_FLOAT_EQ(e.x1, c.expected.x1);
    EXPECT_FLOAT_EQ(e.y1, c.expected.y1);
    EXPECT_FLOAT_EQ(quads[0].uv[0].x, c.u0);
    EXPECT_FLOAT_EQ(quads[0].uv[0].y, c.v0);
  }
  image->SetFillAmount(0);
  std::vector<UiQuad> none;
  BuildImageQuads(*image, {0, 0, 100, 50}, none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kiln
