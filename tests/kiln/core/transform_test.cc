/*
 * Tests the math types and then the scene objects that rest on them. The math tests call
 * quaternions and matrices directly, while the rest build small hierarchies through the fixture's
 * engine_ and read back world and local values, child order, change stamps, name lookups and layer
 * names. Steps within a test build on each other, so an inserted or reordered call changes what
 * later expectations see.
 */
#include "kiln/core/transform.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

void ExpectNear(Vector3 a, Vector3 b, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, 1e-4) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST(Math, EulerRoundTripsAndRotatesAxes) {
  const Vector3 angles[] = {{0, 0, 0},    {90, 0, 0},     {0, 90, 0},   {0, 0, 90},
                            {30, 45, 60}, {10, 200, 300}, {350, 10, 5}, {45, 0, 270}};
  // Compares rotations instead of angles, because different Euler triples can describe the same
  // rotation, as at a pitch of 90 where yaw and roll turn about the same axis.
  for (Vector3 e : angles) {
    Quaternion q = Quaternion::Euler(e);
    Quaternion back = Quaternion::Euler(q.eulerAngles());
    EXPECT_NEAR(Quaternion::Angle(q, back), 0, 1e-2) << e.x << "," << e.y << "," << e.z;
  }
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right(), "yaw");
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), -Vector3::up(), "pitch");
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up(), "roll");
  ExpectNear(Quaternion::Euler(30, 45, 60).eulerAngles(), {30, 45, 60});
  ExpectNear(Quaternion::LookRotation({1, 0, 0}) * Vector3::forward(), {1, 0, 0}, "look");
}

TEST(Math, MatrixInverseUndoesTRS) {
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
  Vector3 p{5, -6, 7};
  ExpectNear(m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p);
  // An x scale of 0 flattens space, so no true inverse exists; the call must still return, with 0
  // in this element.
  Matrix4x4 singular = Matrix4x4::TRS({}, {}, {0, 1, 1});
  EXPECT_EQ(singular.inverse()(0, 0), 0);
}

TEST_F(EngineTest, WorldAndLocalValuesThroughParents) {
  auto* a = engine_.CreateGameObject("a")->transform();
  auto* b = engine_.CreateGameObject("b")->transform();
  a->SetLocalPosition({10, 0, 0});
  a->SetLocalEulerAngles({0, 90, 0});
  a->SetLocalScale({2, 2, 2});
  b->SetParent(a, false);
  b->SetLocalPosition({0, 0, 1});
  // The local (0, 0, 1) is scaled to (0, 0, 2), turned by the yaw of 90 to (2, 0, 0), then moved
  // by a's position to (12, 0, 0).
  ExpectNear(b->position(), {12, 0, 0}, "forward of a, scaled 2");
  ExpectNear(b->lossyScale(), {2, 2, 2});
  ExpectNear(b->eulerAngles(), {0, 90, 0});
  ExpectNear(a->TransformPoint({0, 0, 1}), {12, 0, 0});
  ExpectNear(a->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
  ExpectNear(a->TransformDirection(Vector3::forward()), Vector3::right());
  b->SetPosition({10, 4, 0});
  // Relative to a the new position is (0, 4, 0); the yaw leaves y alone and the scale of 2 halves
  // it to 2.
  ExpectNear(b->localPosition(), {0, 2, 0});
  ExpectNear(a->localToWorldMatrix().MultiplyPoint3x4({1, 1, 1}), a->TransformPoint({1, 1, 1}));
}

TEST_F(EngineTest, SetParentKeepsWorldOrLocalValues) {
  auto* p = engine_.CreateGameObject("p")->transform();
  auto* c = engine_.CreateGameObject("c")->transform();
  p->SetPosition({5, 0, 0});
  p->SetEulerAngles({0, 0, 90});
  p->SetLocalScale({2, 1, 1});
  c->SetPosition({1, 2, 3});
  // Keeping the world position means solving for a new local one: (1, 2, 3) less p's position is
  // (-4, 2, 3), turned back by 90 degrees it is (2, 4, 3), and dividing x by 2 gives (1, 4, 3).
  c->SetParent(p, true);
  ExpectNear(c->position(), {1, 2, 3}, "world position stays");
  ExpectNear(c->rotation().eulerAngles(), {0, 0, 0});
  c->SetParent(nullptr, true);
  ExpectNear(c->position(), {1, 2, 3});
  ExpectNear(c->localScale(), {1, 1, 1});
  c->SetParent(p, false);
  ExpectNear(c->localPosition(), {1, 2, 3}, "local position stays");
  // A cycle is refused.
  p->SetParent(c);
  EXPECT_EQ(p->parent(), nullptr);
  EXPECT_EQ(c->parent(), p);
}

TEST_F(EngineTest, ChildOrderAndRoots) {
  auto* root = engine_.CreateGameObject("root")->transform();
  std::vector<Transform*> kids;
  for (const char* n : {"x", "y", "z"}) {
    kids.push_back(engine_.CreateGameObject(n)->transform());
    kids.back()->SetParent(root);
  }
  EXPECT_EQ(root->childCount(), 3);
  kids[2]->SetAsFirstSibling();
  EXPECT_EQ(root->GetChild(0), kids[2]);
  EXPECT_EQ(kids[0]->GetSiblingIndex(), 1);
  // An index past the end is clamped, so 5 puts the child last, at 2.
  kids[2]->SetSiblingIndex(5);
  EXPECT_EQ(root->GetChild(2), kids[2]);
  EXPECT_EQ(kids[1]->root(), root);
  EXPECT_EQ(engine_.scenes().GetActiveScene()->rootCount(), 1);
  root->DetachChildren();
  EXPECT_EQ(engine_.scenes().GetActiveScene()->rootCount(), 4);
}

// Caches over a subtree (the UI ray cast's boxes, the drawing's per-rectangle lists) hold while
// the stamp does: every kind of change below an object must advance it, and nothing outside.
TEST_F(EngineTest, EveryChangeBelowAnObjectAdvancesItsStamp) {
  auto* root = engine_.CreateGameObject("root")->transform();
  auto* a = engine_.CreateGameObject("a")->transform();
  auto* b = engine_.CreateGameObject("b")->transform();
  auto* other = engine_.CreateGameObject("other")->transform();
  a->SetParent(root);
  b->SetParent(root);
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The entries run in order on the same objects, and each one makes a real change: b starts
  // second, moves first, then goes back to index 1. By the last entry a is inactive, so
  // re-parenting under an inactive object must advance the stamp too.
  const Change changes[] = {
      {"local position",
       [&] {
         a->SetLocalPosition({1, 2, 3});
       }},
      {"local scale",
       [&] {
         a->SetLocalScale({2, 2, 2});
       }},
      {"sibling order", [&] { b->SetAsFirstSibling(); }},
      {"sibling index", [&] { b->SetSiblingIndex(1); }},
      {"activity", [&] { a->gameObject()->SetActive(false); }},
      {"re-parented in", [&] { other->SetParent(a); }},
  };
  auto* unrelated = engine_.CreateGameObject("unrelated")->transform();
  for (const Change& c : changes) {
    const auto rootBefore = root->changeStamp(), unrelatedBefore = unrelated->changeStamp();
    c.apply();
    EXPECT_GT(root->changeStamp(), rootBefore) << c.what;
    EXPECT_EQ(unrelated->changeStamp(), unrelatedBefore) << c.what;
  }
}

TEST_F(EngineTest, FindByNameAndPath) {
  auto make = [&](const char* name, GameObject* parent) {
    auto* g = engine_.CreateGameObject(name);
    if (parent) g->transform()->SetParent(parent->transform());
    return g;
  };
  auto* ui = make("UIRoot", nullptr);
  auto* canvas = make("RootCanvas", ui);
  make("Other", canvas);
  auto* area = make("ShowArea", canvas);
  auto* hidden = make("Hidden", canvas);
  hidden->SetActive(false);
  auto* deep = make("Deep", hidden);

  struct Case {
    const char* query;
    GameObject* expect;
  };
  // A bare name matches at any depth, while a query with a slash is followed from a root, with or
  // without a leading slash. Deep is refused because its parent is inactive.
  const Case cases[] = {
      {"ShowArea", area},
      {"UIRoot/RootCanvas/ShowArea", area},
      {"/UIRoot/RootCanvas/ShowArea", area},
      {"RootCanvas/ShowArea", nullptr},  // paths start at a root
      {"UIRoot/Missing", nullptr},
      {"Hidden", nullptr},  // inactive
      {"UIRoot/RootCanvas/Hidden/Deep", nullptr},
      {"Nope", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_.Find(c.query), c.expect) << c.query;
  EXPECT_EQ(ui->transform()->Find("RootCanvas/Hidden/Deep"), deep->transform())
      << "relative find sees inactive objects";
  EXPECT_EQ(canvas->transform()->Find("ShowArea"), area->transform());
  EXPECT_EQ(canvas->transform()->Find("ShowArea/x"), nullptr);
  area->SetTag("Player");
  EXPECT_EQ(engine_.FindWithTag("Player"), area);
  // UIRoot, RootCanvas and Other count; ShowArea now has another tag, and Hidden and Deep are left
  // out as inactive.
  EXPECT_EQ(engine_.FindGameObjectsWithTag("Untagged").size(), 3u);
}

TEST_F(EngineTest, LayerTable) {
  Layers& l = engine_.layers();
  EXPECT_EQ(l.NameToLayer("Default"), 0);
  EXPECT_EQ(l.NameToLayer("UI"), 5);
  EXPECT_EQ(l.NameToLayer("Nope"), -1);
  EXPECT_TRUE(l.SetLayerName(9, "Effects"));
  EXPECT_FALSE(l.SetLayerName(32, "x"));
  EXPECT_EQ(l.LayerToName(9), "Effects");
  // Layer n sets bit n, so 5 and 9 give 32 + 512 = 544, and the unknown name adds no bit.
  EXPECT_EQ(l.GetMask({"UI", "Effects", "Nope"}), (1 << 5) | (1 << 9));
}

}  // namespace
}  // namespace kiln::testing
