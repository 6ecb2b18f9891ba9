/*
 * Casts rays into small canvases and compares the hits by name, order and depth. A scene owns an
 * engine with one canvas, adds boxes to it and asks for the hits at a screen point. The tests
 * first query a grid of points to fill the remembered boxes, then change the tree or the screen
 * and query again with no frame in between. The last one instead clears the remembered boxes by
 * hand and expects the same hits as before.
 */
#include "kiln/ui/graphic_raycaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

// The ray cast remembers a screen box per subtree between queries; these tests change the
// tree after queries that filled the boxes and check that the answers follow.
namespace kiln {
namespace {

struct Scene {
  explicit Scene(Vector2 screen = {800, 600}) {
    // Set before the canvas is created, so the canvas starts out with this size.
    engine.screen() = {int(screen.x), int(screen.y)};
    canvas = engine.CreateGameObject<RectTransform>("Canvas")->AddComponent<Canvas>();
  }

  // An image of `size` with its lower-left corner at `at` in the parent.
  GameObject* Box(Transform* parent, Vector2 at, Vector2 size, const char* name) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    RectTransform* r = Rt(go);
    // With false the local values are kept instead of the world position. Anchors and pivot at the
    // parent's lower-left corner then make the anchored position a plain pixel offset.
    r->SetParent(parent, false);
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    go->AddComponent<Image>();
    return go;
  }
  static RectTransform* Rt(GameObject* go) { return dynamic_cast<RectTransform*>(go->transform()); }

  std::vector<RaycastResult> Hits(Vector2 at) {
    std::vector<RaycastResult> hits;
    graphic_raycaster::RaycastAll(engine, at, hits);
    return hits;
  }
  // Names come in hit order, front first: a child is listed before the parent it covers.
  std::vector<std::string> Names(Vector2 at) {
    std::vector<std::string> names;
    for (const RaycastResult& h : Hits(at)) names.push_back(h.gameObject.get()->name());
    return names;
  }
  // Queries a grid over the screen so that every subtree's box is remembered.
  void Warm() {
    // 16 × 12 = 192 points over the default 800 × 600 screen, whatever size the scene was given.
    for (float x = 5; x < 800; x += 50)
      for (float y = 5; y < 600; y += 50) Hits({x, y});
  }

  // Must come before the engine, which keeps its address and is destroyed first.
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  Canvas* canvas;
};

using Names = std::vector<std::string>;

// The steps build on each other: each starts from the tree the previous one left, so their order
// and numbers belong together.
TEST(GraphicRaycasterCache, AnswersFollowEveryChangeAfterWarmQueries) {
  Scene s;
  Transform* root = s.canvas->transform();
  GameObject* left = s.Box(root, {0, 0}, {200, 200}, "left");
  GameObject* cell = s.Box(left->transform(), {10, 10}, {20, 20}, "cell");
  GameObject* right = s.Box(root, {400, 0}, {200, 200}, "right");
  GameObject* bare = s.engine.CreateGameObject<RectTransform>("bare");
  RectTransform* bareRt = Scene::Rt(bare);
  bareRt->SetParent(right->transform(), false);
  bareRt->SetAnchorMin({0, 0});
  bareRt->SetAnchorMax({0, 0});
  bareRt->SetPivot({0, 0});
  bareRt->SetSizeDelta({10, 10});
  bareRt->SetAnchoredPosition({300, 300});  // outside its parent: only its own box holds it

  // The changes are plain function pointers, which lambdas can only become without captures; hence
  // the objects are passed in.
  struct Step {
    const char* what;
    void (*change)(Scene&, GameObject* left, GameObject* cell, GameObject* right, GameObject* bare);
    Vector2 at;
    Names names;
  } steps[] = {
      {"start",
       [](Scene&, GameObject*, GameObject*, GameObject*, GameObject*) {},
       {15, 15},
       {"cell", "left"}},
      {"move the cell far out of its parent",
       [](Scene&, GameObject*, GameObject* c, GameObject*, GameObject*) {
         // The cell now covers 500 to 520 on both axes, far from its parent's 200 × 200 area, so
         // the parent's box must grow for the query to reach it.
         Scene::Rt(c)->SetAnchoredPosition({500, 500});
       },
       {505, 505},
       {"cell"}},
      {"move the parent: the child goes along",
       [](Scene&, GameObject* l, GameObject*, GameObject*, GameObject*) {
         // Only the parent is touched, yet the cell's box has to shift by 100 to 600..620.
         Scene::Rt(l)->SetAnchoredPosition({100, 0});
       },
       {605, 505},
       {"cell"}},
      {"scale the parent",
       [](Scene&, GameObject* l, GameObject*, GameObject*, GameObject*) {
         // The scale works from the parent's corner at (100, 0): the cell starts at 100 + 500 ×
         // 0.5 = 350 and 250, and is 10 wide.
         l->transform()->SetLocalScale({0.5f, 0.5f, 1});
       },
       {355, 255},
       {"cell"}},
      {"re-parent under the other panel",
       [](Scene&, GameObject*, GameObject* c, GameObject* r, GameObject*) {
         // The cell keeps its local offset of (500, 500) here, so it needs a new position to land
         // inside the right panel, at 410..430.
         c->transform()->SetParent(r->transform(), false);
         Scene::Rt(c)->SetAnchoredPosition({10, 10});
       },
       {415, 15},
       {"cell", "right"}},
      {"deactivate the panel",
       [](Scene&, GameObject*, GameObject*, GameObject* r, GameObject*) { r->SetActive(false); },
       {415, 15},
       {}},
      {"reactivate it after queries without it",
       [](Scene& sc, GameObject*, GameObject*, GameObject* r, GameObject*) {
         // Queries while the panel is inactive let the boxes above it be remembered without it;
         // reactivating must bring it back into them.
         sc.Warm();
         r->SetActive(true);
       },
       {415, 15},
       {"cell", "right"}},
      {"a graphic added to an object without one",
       [](Scene&, GameObject*, GameObject*, GameObject*, GameObject* b) {
         // The object lies at 400 + 300 = 700 across and 300 up, outside the panel's own area.
         b->AddComponent<Image>();
       },
       {705, 305},
       {"bare"}},
      {"its graphic removed again",
       [](Scene& sc, GameObject*, GameObject*, GameObject*, GameObject* b) {
         // The component has to be gone at once, since the query follows with no frame in between.
         sc.engine.DestroyImmediate(b->GetComponent<Image>());
       },
       {705, 305},
       {}},
      {"resize the panel: a stretched child grows with it",
       [](Scene&, GameObject*, GameObject* c, GameObject* r, GameObject*) {
         // Anchors on opposite corners with a zero size delta tie the cell to the panel's size, so
         // the resize below moves its edge to 790 without touching it.
         RectTransform* rt = Scene::Rt(c);
         rt->SetAnchorMin({0, 0});
         rt->SetAnchorMax({1, 1});
         rt->SetSizeDelta({0, 0});
         rt->SetAnchoredPosition({0, 0});
         Scene::Rt(r)->SetSizeDelta({390, 590});
       },
       {785, 585},
       {"cell", "right"}},
      {"a mask on the panel clips what lies outside it",
       [](Scene&, GameObject*, GameObject* c, GameObject* r, GameObject*) {
         // The cell reaches 890 and the panel 790, so the point at 795 is in the cell but outside
         // the mask.
         Scene::Rt(c)->SetSizeDelta({100, 0});  // 100 wider than the panel
         r->AddComponent<RectMask2D>();
       },
       {795, 300},
       {}},
      {"the mask grows with its panel",
       [](Scene&, GameObject*, GameObject*, GameObject* r, GameObject*) {
         // The panel now ends at 799, which brings 795 inside the mask, and the cell at 899.
         Scene::Rt(r)->SetSizeDelta({399, 590});
       },
       {795, 300},
       {"cell", "right"}},
      {"the mask turned off",
       [](Scene&, GameObject*, GameObject*, GameObject* r, GameObject*) {
         // The point at 860 lies beyond the panel and the 800 wide screen, but still within the
         // cell.
         r->GetComponent<RectMask2D>()->SetEnabled(false);
       },
       {860, 300},
       {"cell"}},
  };
  for (const Step& step : steps) {
    // Filled right before the change, so the boxes describe the old tree when the query below
    // runs.
    s.Warm();
    step.change(s, left, cell, right, bare);
    EXPECT_EQ(s.Names(step.at), step.names) << step.what;
  }
}

TEST(GraphicRaycasterCache, ScreenSizeChangesReachStretchedChildren) {
  Scene s;
  GameObject* full = s.engine.CreateGameObject<RectTransform>("full");
  RectTransform* rt = Scene::Rt(full);
  rt->SetParent(s.canvas->transform(), false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  full->AddComponent<Image>();
  s.Warm();
  EXPECT_TRUE(s.Names({1000, 700}).empty());
  s.engine.screen() = {1280, 720};
  // No frame runs in this test, so the canvas is fitted by hand. The point (1000, 700) lies
  // outside the old screen and inside the new one.
  s.canvas->FitScreen();
  EXPECT_EQ(s.Names({1000, 700}), Names{"full"});
}

// Answers with the remembered boxes equal those of a walk that has forgotten them: the same
// hits in the same order with the same depths, with masks, filters, nested canvases, rotated
// panels, inactive objects and graphics that take no ray casts.
TEST(GraphicRaycasterCache, WarmAnswersEqualColdOnes) {
  Scene s;
  Transform* root = s.canvas->transform();
  for (int p = 0; p < 6; ++p) {
    GameObject* panel = s.Box(root, {float(p % 3) * 260, float(p / 3) * 300}, {250, 290}, "panel");
    if (p == 1) panel->AddComponent<RectMask2D>();
    if (p == 2) {
      // A nested canvas with its own sorting order, so the order of hits does not follow from the
      // tree alone.
      Canvas* c = panel->AddComponent<Canvas>();
      c->SetOverrideSorting(true);
      c->SetSortingOrder(3);
    }
    // Turned, the panel no longer fills its upright screen box, so being inside the box is not yet
    // a hit.
    if (p == 4) panel->transform()->SetLocalEulerAngles({0, 0, 10});
    for (int i = 0; i < 30; ++i) {
      // Cells stick out of their panel by 20 on the left and, in the top row, by 248 + 60 - 290 =
      // 18. That gives the mask something to clip and, past the 10 pixel gaps, makes neighbouring
      // panels overlap.
      GameObject* cell = s.Box(panel->transform(), {float(i % 6) * 45 - 20, float(i / 6) * 62},
                               {40, 60}, ("cell" + std::to_string(i)).c_str());
      if (i % 5 == 0) cell->GetComponent<Image>()->SetRaycastTarget(false);
      if (i % 7 == 0) cell->SetActive(false);
    }
  }
  const std::vector<RectTransform*> rects = s.engine.FindObjectsOfType<RectTransform>(true);
  s.Warm();
  size_t hits = 0;
  for (float x = 3; x < 800; x += 17)
    for (float y = 3; y < 600; y += 23) {
      // After the first point, the boxes used here are the ones the previous point's cold query
      // rebuilt.
      const std::vector<RaycastResult> warm = s.Hits({x, y});
      for (RectTransform* rt : rects) rt->raycastBounds().valid = false;
      const std::vector<RaycastResult> cold = s.Hits({x, y});
      // Stops the test on a mismatch, as the loop below indexes both lists by the warm size.
      ASSERT_EQ(warm.size(), cold.size()) << x << "," << y;
      hits += warm.size();
      for (size_t i = 0; i < warm.size(); ++i) {
        EXPECT_EQ(warm[i].graphic, cold[i].graphic) << x << "," << y;
        EXPECT_EQ(warm[i].depth, cold[i].depth) << x << "," << y;
        EXPECT_EQ(warm[i].sortingOrder, cold[i].sortingOrder) << x << "," << y;
      }
    }
  EXPECT_GT(hits, 500u);  // the grid lands on the panels, not beside them
}

}  // namespace
}  // namespace kiln
