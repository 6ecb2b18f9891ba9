/*
 * Checks how anchors, pivot, position and size turn into a local rectangle and world corners,
 * alone and under moved, scaled, resized or changed parents. Most tests build a 400 x 200 parent
 * around the world origin, hang children on it and compare corners worked out by hand. The last
 * test covers canvases, where the root takes its size from the screen and nested ones take their
 * draw order from the root unless told otherwise.
 */
#include "kiln/ui/rect_transform.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"
#include "kiln/ui/canvas.h"

namespace kiln {
namespace {

class RectTransformTest : public ::testing::Test {
 protected:
  // The engine hands back the object's transform as a base pointer, hence the cast. Passing false
  // to SetParent keeps the layout values as they are instead of adjusting them to hold the world
  // position.
  RectTransform* Make(const char* name, RectTransform* parent = nullptr) {
    auto* rt =
        dynamic_cast<RectTransform*>(engine.CreateGameObject<RectTransform>(name)->transform());
    if (parent) rt->SetParent(parent, false);
    return rt;
  }
  // A 400 x 200 parent centred on the world origin.
  RectTransform* Parent() {
    // Only the size is set, so the place comes from the default anchors, pivot and position. The
    // corners are (-200, -100) and (200, 100).
    auto* p = Make("parent");
    p->SetSizeDelta({400, 200});
    return p;
  }

  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
};

// The corners run from bottom left to top left, top right and bottom right. Depth is not compared.
void ExpectCorners(const std::array<Vector3, 4>& c, Vector2 bl, Vector2 tr) {
  EXPECT_FLOAT_EQ(c[0].x, bl.x);
  EXPECT_FLOAT_EQ(c[0].y, bl.y);
  EXPECT_FLOAT_EQ(c[1].x, bl.x);
  EXPECT_FLOAT_EQ(c[1].y, tr.y);
  EXPECT_FLOAT_EQ(c[2].x, tr.x);
  EXPECT_FLOAT_EQ(c[2].y, tr.y);
  EXPECT_FLOAT_EQ(c[3].x, tr.x);
  EXPECT_FLOAT_EQ(c[3].y, bl.y);
}

// The size is the anchor span times the parent size, plus sizeDelta. The local rect is measured
// from the pivot, so it starts at minus pivot times size.
struct LayoutCase {
  const char* what;
  Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
  Rect rect;                 // local
  Vector2 worldBL, worldTR;  // the parent sits at the origin
};

TEST_F(RectTransformTest, AnchorsPivotAndSizeGiveTheRectAndWorldCorners) {
  // In the last case the anchors span half of 400, so the width is 200, and the height is 200 - 50
  // = 150. The pivot is at the right end of the span, x = 100, moved by 10 to 110, and at the
  // bottom, y = -100. The corners are therefore (-90, -100) and (110, 50).
  const LayoutCase cases[] = {
      {"centred point",
       {.5f, .5f},
       {.5f, .5f},
       {.5f, .5f},
       {0, 0},
       {100, 50},
       {-50, -25, 100, 50},
       {-50, -25},
       {50, 25}},
      {"full stretch",
       {0, 0},
       {1, 1},
       {.5f, .5f},
       {0, 0},
       {0, 0},
       {-200, -100, 400, 200},
       {-200, -100},
       {200, 100}},
      {"stretch with margins",
       {0, 0},
       {1, 1},
       {.5f, .5f},
       {0, 0},
       {-20, -10},
       {-190, -95, 380, 190},
       {-190, -95},
       {190, 95}},
      {"bottom-left corner",
       {0, 0},
       {0, 0},
       {0, 0},
       {10, 20},
       {30, 40},
       {0, 0, 30, 40},
       {-190, -80},
       {-160, -40}},
      {"top-right corner",
       {1, 1},
       {1, 1},
       {1, 1},
       {-5, -5},
       {50, 20},
       {-50, -20, 50, 20},
       {145, 75},
       {195, 95}},
      {"left-pivoted bar stretched across",
       {0, .5f},
       {1, .5f},
       {0, .5f},
       {0, 0},
       {0, 16},
       {0, -8, 400, 16},
       {-200, -8},
       {200, 8}},
      {"off-centre stretch with shifted pivot",
       {.25f, 0},
       {.75f, 1},
       {1, 0},
       {10, 0},
       {0, -50},
       {-200, 0, 200, 150},
       {-90, -100},
       {110, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* parent = Parent();
    auto* rt = Make("child", parent);
    rt->SetAnchorMin(c.anchorMin);
    rt->SetAnchorMax(c.anchorMax);
    rt->SetPivot(c.pivot);
    rt->SetAnchoredPosition(c.anchoredPosition);
    rt->SetSizeDelta(c.sizeDelta);
    EXPECT_EQ(rt->rect(), c.rect);
    ExpectCorners(rt->GetWorldCorners(), c.worldBL, c.worldTR);
    // Each case makes its own parent, so the old one is removed before the next.
    engine.DestroyImmediate(parent->gameObject());
  }
}

TEST_F(RectTransformTest, WorldCornersFollowTheParentsPositionAndScale) {
  auto* parent = Parent();
  parent->SetAnchoredPosition({100, 50});
  parent->SetLocalScale({2, 2, 1});
  auto* rt = Make("child", parent);
  rt->SetSizeDelta({10, 20});
  rt->SetAnchoredPosition({5, 0});
  // The child's pivot is at 100 + 2 * 5 = 110 and 50, and its half size of 5 x 10 doubles to 10 x
  // 20.
  ExpectCorners(rt->GetWorldCorners(), {100, 30}, {120, 70});
}

TEST_F(RectTransformTest, ResizingTheParentRelaysOutTheChildren) {
  auto* parent = Parent();
  auto* stretch = Make("stretch", parent);
  stretch->SetAnchorMin({0, 0});
  stretch->SetAnchorMax({1, 1});
  stretch->SetSizeDelta({0, 0});
  auto* corner = Make("corner", stretch);
  corner->SetAnchorMin({1, 1});
  corner->SetAnchorMax({1, 1});
  corner->SetPivot({1, 1});
  corner->SetSizeDelta({10, 10});

  // Only the outer parent is touched, yet the change must pass through stretch to corner, whose
  // top right moves to (400, 300).
  parent->SetSizeDelta({800, 600});
  EXPECT_EQ(stretch->rect(), (Rect{-400, -300, 800, 600}));
  ExpectCorners(corner->GetWorldCorners(), {390, 290}, {400, 300});
}

TEST_F(RectTransformTest, ReparentingKeepsLayoutValuesOrWorldPlaceAsAsked) {
  auto* a = Parent();
  auto* b = Make("b");
  b->SetSizeDelta({100, 100});
  b->SetAnchoredPosition({300, 0});

  auto* keepLocal = Make("keepLocal");
  keepLocal->SetAnchorMin({0, 0});
  keepLocal->SetAnchorMax({0, 0});
  keepLocal->SetAnchoredPosition({7, 8});
  keepLocal->SetParent(a, false);
  EXPECT_EQ(keepLocal->anchoredPosition(), (Vector2{7, 8}));
  // The bottom-left anchor in the new parent is at x = -200, and 7 is added to it.
  EXPECT_FLOAT_EQ(keepLocal->position().x, -193);

  auto* keepWorld = Make("keepWorld", a);
  keepWorld->SetAnchoredPosition({20, 30});
  keepWorld->SetParent(b, true);
  EXPECT_FLOAT_EQ(keepWorld->position().x, 20);
  EXPECT_FLOAT_EQ(keepWorld->position().y, 30);
  // The world place stays at x = 20 while the new parent is centred at 300, so the position
  // becomes 20 - 300 = -280.
  EXPECT_EQ(keepWorld->anchoredPosition(), (Vector2{-280, 30}));
}

TEST_F(RectTransformTest, OffsetsAndSizeWithCurrentAnchors) {
  auto* parent = Parent();
  auto* rt = Make("child", parent);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetOffsetMin({10, 20});
  rt->SetOffsetMax({-30, -40});
  EXPECT_EQ(rt->offsetMin(), (Vector2{10, 20}));
  EXPECT_EQ(rt->offsetMax(), (Vector2{-30, -40}));
  // Each offset is measured from its own anchor corner: -200 + 10 and -100 + 20 at the bottom
  // left, 200 - 30 and 100 - 40 at the top right.
  ExpectCorners(rt->GetWorldCorners(), {-190, -80}, {170, 60});

  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
  EXPECT_FLOAT_EQ(rt->rect().width, 100);
  // The anchors still span 400, so a width of 100 needs a sizeDelta of 100 - 400.
  EXPECT_FLOAT_EQ(rt->sizeDelta().x, -300);
}

TEST_F(RectTransformTest, RootCanvasSpansTheScreenAndSortsNestedCanvases) {
  engine.screen() = {1280, 720};
  auto* root = engine.CreateGameObject<RectTransform>("Canvas");
  auto* canvas = root->AddComponent<Canvas>();
  canvas->SetSortingOrder(3);
  // A root canvas has its bottom-left corner at the world origin, so one world unit is one pixel
  // here.
  ExpectCorners(dynamic_cast<RectTransform*>(root->transform())->GetWorldCorners(), {0, 0},
                {1280, 720});

  auto* inner = Make("inner", dynamic_cast<RectTransform*>(root->transform()));
  auto* nested = inner->gameObject()->AddComponent<Canvas>();
  nested->SetSortingOrder(9);
  EXPECT_FALSE(nested->isRootCanvas());
  EXPECT_EQ(nested->rootCanvas(), canvas);
  // The nested canvas has its own order of 9, but the root's 3 counts until overriding is switched
  // on.
  EXPECT_EQ(nested->renderOrder(), 3);
  nested->SetOverrideSorting(true);
  EXPECT_EQ(nested->renderOrder(), 9);
}

}  // namespace
}  // namespace kiln
