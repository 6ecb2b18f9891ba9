/*
 * Pins down the order and timing of component callbacks, activation and destruction in the engine.
 * Recorder components append each callback to the fixture's journal; a test acts on objects or
 * steps a frame, then compares what Take returns, which also empties the journal for the next
 * step. Because of that, a bare Take discards the callbacks of the setup. Weak pointers show when
 * an object is really gone.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(EngineTest, AwakeAndOnEnableAtAddStartOnceBeforeFirstUpdate) {
  auto* go = engine_.CreateGameObject("a");
  go->AddComponent<Recorder>(&journal_, "a");
  EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable"));
  // The clock moves by 0.1, yet no FixedUpdate is recorded: fixed steps come before Start in a
  // frame and skip components that have not started.
  Frame();
  EXPECT_THAT(Take(), ElementsAre("a.Start", "a.Update", "a.LateUpdate", "a.OnGUI"));
  // Now the component has started, and 0.02 is worth exactly one fixed step.
  Frame(0.02);
  EXPECT_THAT(Take(), ElementsAre("a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnGUI"));
}

TEST_F(EngineTest, ComponentsStampGrowsWhenObjectsOrComponentsComeAndGo) {
  std::uint64_t last = engine_.componentsStamp();
  // Moves last forward on each call, so every check covers only the changes since the one before.
  auto grew = [&] {
    const bool up = engine_.componentsStamp() > last;
    last = engine_.componentsStamp();
    return up;
  };
  auto* go = engine_.CreateGameObject("a");
  EXPECT_TRUE(grew()) << "object made";
  auto* c = go->AddComponent<Recorder>(&journal_, "a");
  EXPECT_TRUE(grew()) << "component added";
  // Three changes in a row with one check after them; none may raise the stamp.
  c->SetEnabled(false);
  go->SetActive(false);
  go->transform()->SetLocalPosition({1, 2, 3});
  EXPECT_FALSE(grew()) << "enabling, activity and moves leave the components as they are";
  engine_.DestroyImmediate(c);
  EXPECT_TRUE(grew()) << "component removed";
  engine_.DestroyImmediate(go);
  EXPECT_TRUE(grew()) << "object erased";
}

TEST_F(EngineTest, InactiveObjectDefersAwakeUntilActivation) {
  auto* go = engine_.CreateGameObject("a");
  go->SetActive(false);
  go->AddComponent<Recorder>(&journal_, "a");
  // A whole frame passes without a callback, since Awake itself waits for activation.
  Frame();
  EXPECT_THAT(Take(), IsEmpty());
  go->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable"));
  // Switching off and on again repeats OnDisable and OnEnable but not Awake, and Start still waits
  // for the frame.
  go->SetActive(false);
  go->SetActive(true);
  Frame();
  EXPECT_THAT(Take(), ElementsAre("a.OnDisable", "a.OnEnable", "a.Start", "a.Update",
                                  "a.LateUpdate", "a.OnGUI"));
}

TEST_F(EngineTest, DisabledComponentIsAwakeButNotStartedUntilEnabled) {
  auto* go = engine_.CreateGameObject("a");
  // A local type that inherits Recorder's constructor and behaviour unchanged.
  struct Off : Recorder {
    using Recorder::Recorder;
  };
  auto* r = go->AddComponent<Off>(&journal_, "a");
  // The object is active, so Awake and OnEnable already ran inside AddComponent; disabling adds
  // OnDisable and holds back Start.
  r->SetEnabled(false);
  Frame();
  EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable", "a.OnDisable"));
  r->SetEnabled(true);
  Frame();
  // Toggling after Start must not run Start a second time. The next frame's 0.1 is five fixed
  // steps of 0.02, hence five FixedUpdate entries.
  r->SetEnabled(false);
  r->SetEnabled(true);
  Frame();
  EXPECT_THAT(Take(), ElementsAre("a.OnEnable", "a.Start", "a.Update", "a.LateUpdate", "a.OnGUI",
                                  "a.OnDisable", "a.OnEnable", "a.FixedUpdate", "a.FixedUpdate",
                                  "a.FixedUpdate", "a.FixedUpdate", "a.FixedUpdate", "a.Update",
                                  "a.LateUpdate", "a.OnGUI"));
}

// A component is enabled only while its object and all ancestors are active; callbacks fire when
// that combined state changes, parent before child.
TEST_F(EngineTest, ParentDeactivationReachesChildrenAndActiveInHierarchy) {
  auto* parent = engine_.CreateGameObject("p");
  auto* child = engine_.CreateGameObject("c");
  child->transform()->SetParent(parent->transform());
  parent->AddComponent<Recorder>(&journal_, "p");
  child->AddComponent<Recorder>(&journal_, "c");
  Take();
  parent->SetActive(false);
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_THAT(Take(), ElementsAre("p.OnDisable", "c.OnDisable"));
  // The child is already inactive through its parent, so this records nothing; it only keeps the
  // child out when the parent returns.
  child->SetActive(false);
  parent->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("p.OnEnable"));
  // Moving an active child under an inactive parent disables it.
  auto* other = engine_.CreateGameObject("o");
  other->SetActive(false);
  child->SetActive(true);
  // Drops the OnEnable that reactivating the child has just caused.
  Take();
  child->transform()->SetParent(other->transform());
  EXPECT_THAT(Take(), ElementsAre("c.OnDisable"));
}

// Each phase appends its name; a component added in Update starts next frame.
class PhaseProbe : public Component {
 public:
  explicit PhaseProbe(Journal* j) : j_(j) {}
  void Start() override {
    j_->push_back("Start");
    // The routine's first pass only reaches co_await, so "Routine" first appears one frame after
    // Start.
    StartRoutine(Loop());
  }
  void FixedUpdate() override { j_->push_back("FixedUpdate"); }
  void Update() override {
    j_->push_back("Update");
    // Adds the extra component once only, in the first Update.
    if (!spawned_) {
      spawned_ = true;
      gameObject()->AddComponent<Recorder>(j_, "late");
    }
  }
  void LateUpdate() override { j_->push_back("LateUpdate"); }
  void OnGUI() override { j_->push_back("OnGUI"); }
  void OnDestroy() override { j_->push_back("OnDestroy"); }

 private:
  // Never finishes by itself; its entries stop once the component is destroyed.
  Routine Loop() {
    for (;;) {
      co_await NextFrame{};
      j_->push_back("Routine");
    }
  }
  Journal* j_;
  bool spawned_ = false;
};

TEST_F(EngineTest, FrameRunsPhasesInOrder) {
  auto* hook = engine_.CreateGameObject("hook");
  // The connection is tied to hook, not to the probe, so "Early" keeps arriving after the probe is
  // gone.
  engine_.earlyUpdate.Connect(*hook, [this] { journal_.push_back("Early"); });
  auto* go = engine_.CreateGameObject("probe");
  go->AddComponent<PhaseProbe>(&journal_);
  // A zero step leaves FixedUpdate out. The component added during Update gets Awake and OnEnable
  // at once but no LateUpdate or OnGUI, as it has not started.
  Frame(0.0);
  EXPECT_THAT(Take(), ElementsAre("Early", "Start", "Update", "late.Awake", "late.OnEnable",
                                  "LateUpdate", "OnGUI"));
  // late.Start falls between the fixed steps and Update, so the new component misses this frame's
  // FixedUpdate.
  Frame(0.02);
  EXPECT_THAT(Take(),
              ElementsAre("Early", "FixedUpdate", "late.Start", "Update", "late.Update", "Routine",
                          "LateUpdate", "late.LateUpdate", "OnGUI", "late.OnGUI"));
  engine_.Destroy(go);
  // The doomed object still takes part in every phase of this frame. At its end all OnDisable
  // calls come before the first OnDestroy; the probe does not record OnDisable, so only the other
  // component's shows.
  Frame(0.0);
  EXPECT_THAT(Take(), ElementsAre("Early", "Update", "late.Update", "Routine", "LateUpdate",
                                  "late.LateUpdate", "OnGUI", "late.OnGUI", "late.OnDisable",
                                  "OnDestroy", "late.OnDestroy"));
  Frame(0.0);
  EXPECT_THAT(Take(), ElementsAre("Early"));
}

TEST_F(EngineTest, DestroyTakesEffectAtFrameEndAndImmediateAtOnce) {
  auto* parent = engine_.CreateGameObject("p");
  auto* child = engine_.CreateGameObject("c");
  child->transform()->SetParent(parent->transform());
  parent->AddComponent<Recorder>(&journal_, "p");
  child->AddComponent<Recorder>(&journal_, "c");
  // These do not keep the objects alive; they turn null when the objects are deleted.
  Weak<GameObject> wp(parent), wc(child);
  Weak<Transform> wt(child->transform());
  Frame();
  Take();

  engine_.Destroy(parent);
  // Destroying the parent marks the child as well, yet both remain valid and can be found by name.
  EXPECT_TRUE(wp && wc) << "Destroy keeps the objects until the frame ends";
  EXPECT_TRUE(parent->isDestroying());
  EXPECT_TRUE(child->isDestroying());
  EXPECT_EQ(engine_.Find("c"), child);
  Frame();
  EXPECT_FALSE(wp);
  EXPECT_FALSE(wc);
  EXPECT_FALSE(wt);
  EXPECT_EQ(engine_.Find("c"), nullptr);
  EXPECT_EQ(engine_.scenes().GetActiveScene()->rootCount(), 0);
  Journal j = Take();
  // Last entries: OnDisable for the tree, then OnDestroy for the tree.
  ASSERT_GE(j.size(), 4u);
  // Only the tail is compared, because the frame's ordinary callbacks come first.
  EXPECT_THAT(Journal(j.end() - 4, j.end()),
              ElementsAre("p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"));

  auto* a = engine_.CreateGameObject("a");
  auto* b = engine_.CreateGameObject("b");
  b->transform()->SetParent(a->transform());
  auto* rb = b->AddComponent<Recorder>(&journal_, "b");
  Weak<GameObject> wa(a);
  Weak<Recorder> wrb(rb);
  Take();
  // Removes the component within the call, with both closing callbacks, and leaves its object in
  // place.
  engine_.DestroyImmediate(rb);
  EXPECT_FALSE(wrb);
  EXPECT_EQ(b->GetComponent<Recorder>(), nullptr);
  EXPECT_THAT(Take(), ElementsAre("b.OnDisable", "b.OnDestroy"));
  engine_.DestroyImmediate(a);
  EXPECT_FALSE(wa);
  // Destroying a took its child b along, so nothing is left.
  EXPECT_EQ(engine_.AllObjects().size(), 0u);
}

TEST_F(EngineTest, DelayedDestroyWaitsForScaledTime) {
  auto* go = engine_.CreateGameObject("x");
  Weak<GameObject> w(go);
  // The clock reaches 0.1 and 0.2 with the object alive; the third frame, at 0.3, is the first
  // past 0.25.
  engine_.Destroy(go, 0.25f);
  Frame(0.1);
  Frame(0.1);
  EXPECT_TRUE(w);
  Frame(0.1);
  EXPECT_FALSE(w);
}

TEST_F(EngineTest, DestroyingComponentLeavesObjectAndTransformCannotBeDestroyed) {
  auto* go = engine_.CreateGameObject("x");
  auto* r = go->AddComponent<Recorder>(&journal_, "r");
  Frame();
  Take();
  engine_.Destroy(r);
  EXPECT_EQ(go->GetComponent<Recorder>(), r) << "still there until the frame ends";
  // The request has no effect: the object keeps its transform after the frame.
  engine_.Destroy(go->transform());
  Frame();
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  EXPECT_NE(go->transform(), nullptr);
  Journal j = Take();
  // The component still gets its full last frame before OnDisable and OnDestroy.
  EXPECT_THAT(Journal(j.end() - 5, j.end()),
              ElementsAre("r.Update", "r.LateUpdate", "r.OnGUI", "r.OnDisable", "r.OnDestroy"));
}

// Throws from Update; the frame goes on and the error is logged.
struct Thrower : Component {
  // Points to a counter in the test, so it can be read without going through the component.
  int* after;
  explicit Thrower(int* a) : after(a) {}
  void Update() override { throw std::runtime_error("boom"); }
  void LateUpdate() override { ++*after; }
};

TEST_F(EngineTest, ExceptionInCallbackIsLoggedAndFrameContinues) {
  std::vector<std::string> errors;
  auto sub = engine_.log().OnMessage([&](std::string_view t, std::string_view, LogType k) {
    if (k == LogType::Exception) errors.emplace_back(t);
  });
  int after = 0;
  engine_.CreateGameObject("t")->AddComponent<Thrower>(&after);
  Frame();
  Frame();
  // LateUpdate ran in both frames and Update threw in both, so an exception neither ends the frame
  // nor disables the component.
  EXPECT_EQ(after, 2);
  EXPECT_THAT(errors, ElementsAre("boom", "boom"));
}

struct Finder : Component {
  // Finds the child only if the tree is complete when Awake runs, and so reveals the moment of the
  // call.
  void Awake() override { seenChild = transform()->Find("child") != nullptr; }
  bool seenChild = false;
};

TEST_F(EngineTest, LifecycleHoldRunsAwakeAfterTheTreeIsBuilt) {
  Finder* f = nullptr;
  {
    // Without the hold, Awake would run inside AddComponent, before the child exists. The end of
    // this scope releases it.
    auto hold = engine_.HoldLifecycle();
    auto* root = engine_.CreateGameObject("root");
    f = root->AddComponent<Finder>();
    auto* child = engine_.CreateGameObject("child");
    child->transform()->SetParent(root->transform());
    EXPECT_FALSE(f->seenChild);
  }
  // Awake runs once, so true here also proves that it did not run early.
  EXPECT_TRUE(f->seenChild);
}

// The tree is a chain, root, a, b, with one Tag on a and two on b, so the expected lists show both
// depth order and order of adding.
TEST_F(EngineTest, ComponentQueriesWalkChildrenAndSkipInactiveUnlessAsked) {
  struct Tag : Component {};
  auto* root = engine_.CreateGameObject("root");
  auto* a = engine_.CreateGameObject("a");
  auto* b = engine_.CreateGameObject("b");
  a->transform()->SetParent(root->transform());
  b->transform()->SetParent(a->transform());
  auto* ta = a->AddComponent<Tag>();
  auto* tb1 = b->AddComponent<Tag>();
  auto* tb2 = b->AddComponent<Tag>();
  EXPECT_EQ(root->GetComponent<Tag>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Tag>(), ta);
  EXPECT_THAT(root->GetComponentsInChildren<Tag>(), ElementsAre(ta, tb1, tb2));
  EXPECT_THAT(b->GetComponents<Tag>(), ElementsAre(tb1, tb2));
  // The search upwards begins at the component's own object, which is why b answers with its own
  // transform.
  EXPECT_EQ(tb1->GetComponentInParent<Transform>(), b->transform());
  EXPECT_EQ(b->GetComponentInParent<Tag>(), tb1);
  // This hides b's tags too, as b is inactive through its parent; passing true brings them back.
  a->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Tag>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Tag>(true), ta);
  EXPECT_THAT(root->GetComponentsInChildren<Tag>(true), ElementsAre(ta, tb1, tb2));
  EXPECT_EQ(engine_.FindObjectOfType<Tag>(), nullptr);
  EXPECT_EQ(engine_.FindObjectsOfType<Tag>(true).size(), 3u);
}

}  // namespace
}  // namespace kiln::testing
