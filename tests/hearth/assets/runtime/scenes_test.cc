// Prefabs and scenes from bundles: object trees with components and field values, built
// before their callbacks run; scene loads by name, single and additive, with activation held.

#include "hearth/assets/runtime/assets_fixture.h"
#include "kiln/bundle/object_tree.h"

namespace hearth::test {
namespace {

using kiln::AssetType;

// Records what it saw in Awake: its field values and its object's parent and children.
class Spinner : public kiln::Component {
 public:
  float speed = 0;
  std::string label;
  kiln::Vector3 axis;
  // Minus one means Awake has not run, since 0 is a valid number of children.
  int awakeChildren = -1;
  std::string awakeParent;
  // Components are created by the loader, so a test cannot hand them anything. This shared pointer
  // is how each of them reaches the running test's list; null turns recording off.
  static inline std::vector<std::string>* journal = nullptr;

 protected:
  void Awake() override {
    // The counts are taken during Awake and kept, so a test can tell whether the tree was already
    // built at that moment, not only afterwards.
    awakeChildren = transform()->childCount();
    auto* p = transform()->parent();
    awakeParent = p ? p->gameObject()->name() : "";
    if (journal) journal->push_back("Awake " + gameObject()->name());
  }
  void OnEnable() override {
    if (journal) journal->push_back("OnEnable " + gameObject()->name());
  }
};

// Good and bad data are mixed on purpose: Hero has valid fields and an unknown component type, Arm
// has a text where a number belongs and an unknown field, and Hidden starts inactive. None of this
// may stop the prefab from being built.
constexpr const char* kPrefab = R"({
  "name": "Hero", "layer": "UI", "tag": "Player",
  "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
  "components": [{"type": "Spinner", "fields": {"speed": 4.5, "label": "hi", "axis": [0, 1, 0]}},
                 {"type": "Unknown"}],
  "children": [
    {"name": "Arm", "transform": {"position": [0, 1, 0]},
     "components": [{"type": "Spinner", "fields": {"speed": "fast", "nope": 1}}]},
    {"name": "Hidden", "active": false}
  ]
})";

// The scene's text holds no name. The tests expect "Field", which comes from the file name in the
// path.
constexpr const char* kScene = R"({"roots": [
  {"name": "Ground", "components": [{"type": "Spinner", "fields": {"speed": 1}}]},
  {"name": "Sky", "children": [{"name": "Sun"}]}
]})";

// Registers Spinner with the field names used in the JSON, then writes a prefab bundle and a scene
// bundle that both depend on textures.kiln3d. Components are found by the registered type name,
// and each field name is tied to a member whose type decides which values fit.
class ScenesTest : public AssetsTest {
 protected:
  ScenesTest() {
    Spinner::journal = &journal;
    Assets::componentRegistry()
        ->Register<Spinner>("Spinner")
        .Field("speed", &Spinner::speed)
        .Field("label", &Spinner::label)
        .Field("axis", &Spinner::axis);
    WriteBundle("prefabs.kiln3d", {{"Assets/Prefabs/Hero.prefab", AssetType::Prefab, kPrefab}});
    WriteBundle("textures.kiln3d", {{"Assets/Tex/t.txt", AssetType::TextAsset, "t"}});
    WriteBundle("scenes.kiln3d", {{"Assets/Scenes/Field.scene", AssetType::Scene, kScene}});
    ManifestBuilder m;
    m.Bundle("prefabs.kiln3d", {"textures.kiln3d"})
        .Asset("Assets/Prefabs/Hero.prefab", "prefabs.kiln3d")
        .Bundle("scenes.kiln3d", {"textures.kiln3d"})
        .Asset("Assets/Scenes/Field.scene", "scenes.kiln3d");
    Assets::OnLoadManifest(m.manifest());
    Registry();
  }
  // The static pointer outlives the test, but the list does not. It is cleared before the members
  // and the base fixture are destroyed, so a Spinner woken later cannot write to a dead vector.
  ~ScenesTest() override { Spinner::journal = nullptr; }
  std::vector<std::string> journal;
};

TEST_F(ScenesTest, PrefabFromABundleIsInstantiatedWholeBeforeItsCallbacks) {
  auto r = Assets::LoadAsset("Assets/Prefabs/Hero.prefab", AssetType::Prefab, true);
  FramesUntil([&] { return r->isDone(); });
  ASSERT_TRUE(r->error().empty()) << r->error();
  auto* parent = engine_.CreateGameObject("Parent");
  // The new tree is placed under the given parent before any callback runs, which is why Awake can
  // already see "Parent".
  kiln::GameObject* hero = Assets::Instantiate(*r, parent->transform());
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->transform()->parent(), parent->transform());
  // The prefab gives the layer by name; "UI" resolves to 5.
  EXPECT_EQ(hero->layer(), 5);
  EXPECT_EQ(hero->tag(), "Player");
  EXPECT_EQ(hero->transform()->localPosition(), kiln::Vector3(1, 2, 3));
  EXPECT_EQ(hero->transform()->localScale(), kiln::Vector3(2, 2, 2));
  // The angle goes through a rotation and back, so it is compared with a tolerance, while position
  // and scale are copied exactly.
  EXPECT_NEAR(hero->transform()->localEulerAngles().y, 90.f, 1e-3);
  auto* s = hero->GetComponent<Spinner>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->speed, 4.5f);
  EXPECT_EQ(s->label, "hi");
  EXPECT_EQ(s->axis, kiln::Vector3(0, 1, 0));
  EXPECT_EQ(s->awakeChildren, 2);  // the whole tree existed at Awake
  EXPECT_EQ(s->awakeParent, "Parent");
  auto* arm = hero->transform()->Find("Arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->GetComponent<Spinner>()->speed, 0.f);  // a value that does not fit is skipped
  EXPECT_FALSE(hero->transform()->Find("Hidden")->gameObject()->activeSelf());
  // Parents come before children, and each object gets Awake and OnEnable together before the next
  // one starts. Hidden carries no Spinner and leaves no entry.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"Awake Hero", "OnEnable Hero", "Awake Arm", "OnEnable Arm"}));
  EXPECT_TRUE(Logged("Object \"Hero\": unknown component type \"Unknown\""));
  EXPECT_TRUE(Logged("Spinner on \"Arm\": field \"speed\" does not take that value"));
  EXPECT_TRUE(Logged("Spinner on \"Arm\": unknown field \"nope\""));
  // The prefab holds its bundle and the dependency.
  EXPECT_EQ(Assets::requests().bundles().Find("textures.kiln3d")->refCount, 1);
}

// Here the structure itself is wrong, so the whole tree is refused with one error text. Unknown
// component types and values that do not fit are milder: they are logged when the object is built,
// and the rest is kept.
TEST_F(ScenesTest, ObjectTreesThatDoNotParseAreRefused) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"{", nullptr},
      {R"({"name": 3})", "name must be a string"},
      {R"({"children": {}})", "children must be an array"},
      {R"({"transform": {"position": [1, 2]}})", "transform.position has the wrong size"},
      {R"({"layer": 40})", "layer must be 0-31 or a layer name"},
      {R"({"components": [{"fields": {}}]})", "a component needs a type"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(kiln::ParseObjectTree(c.json, error).has_value()) << c.json;
    // A null expected text marks the case where the JSON itself is broken. That message comes from
    // the JSON reader, so only its presence is checked.
    if (c.error)
      EXPECT_EQ(error, c.error);
    else
      EXPECT_FALSE(error.empty());
  }
  std::string deep;
  // Builds 200 nested objects around an empty one. The brackets match, so the text is valid JSON
  // and it is the depth alone that is refused.
  for (int i = 0; i < 200; ++i) deep += R"({"children": [)";
  deep += "{}";
  for (int i = 0; i < 200; ++i) deep += "]}";
  std::string error;
  EXPECT_FALSE(kiln::ParseObjectTree(deep, error).has_value());
  EXPECT_EQ(error, "object tree nested too deeply");
}

TEST_F(ScenesTest, SceneFromABundleLoadsSingleAndBecomesActive) {
  auto r = Assets::LoadSceneAsync("Assets/Scenes/Field.scene", false);
  ASSERT_NE(r, nullptr);
  // The scene and bundle names are worked out from the path and the manifest inside the call,
  // before any frame runs.
  EXPECT_EQ(r->sceneName, "Field");
  EXPECT_EQ(r->assetBundleName, "scenes.kiln3d");
  FramesUntil([&] { return r->isDone(); });
  ASSERT_TRUE(r->error().empty()) << r->error();
  kiln::Scene* active = engine_.scenes().GetActiveScene();
  EXPECT_EQ(active->name(), "Field");
  ASSERT_EQ(active->rootCount(), 2);
  EXPECT_NE(engine_.Find("Sky/Sun"), nullptr);
  EXPECT_EQ(engine_.Find("Ground")->GetComponent<Spinner>()->speed, 1.f);
  // The persistent registry object survived the single-mode load.
  EXPECT_NE(Assets::Instance(), nullptr);
  EXPECT_NE(engine_.Find("Assets"), nullptr);
}

TEST_F(ScenesTest, LoadedSceneBundleServesTheEngineSceneManager) {
  auto b = Assets::LoadBundle("scenes.kiln3d", false);
  // Loading a bundle is enough to make its scenes known to the engine by name, with no scene
  // request involved.
  ASSERT_TRUE(engine_.scenes().HasSceneSource("Field"));
  EXPECT_TRUE(engine_.scenes().LoadScene("Field", kiln::LoadSceneMode::Additive));
  EXPECT_NE(engine_.scenes().GetSceneByName("Field"), nullptr);
  // Unloading the bundle withdraws that source again, so the engine can no longer load the scene
  // by name.
  Assets::UnloadBundleNow(b);
  EXPECT_FALSE(engine_.scenes().HasSceneSource("Field"));
}

TEST_F(ScenesTest, HeldActivationWaitsAtNinetyPercent) {
  auto r = Assets::LoadSceneAsync("Assets/Scenes/Field.scene", true);
  // Activation has to be held before the first frame, or the scene could become active before the
  // flag is set.
  r->SetAllowSceneActivation(false);
  Frames(20);
  EXPECT_FALSE(r->isDone());
  // The scene operation makes up 0.7 of the progress and stops at 0.9 while activation is held;
  // the other 0.3 is already complete. That gives 0.63 + 0.3 = 0.93.
  EXPECT_FLOAT_EQ(r->progress(), 0.9f * 0.7f + 0.3f);
  EXPECT_EQ(engine_.scenes().GetSceneByName("Field"), nullptr);
  r->SetAllowSceneActivation(true);
  FramesUntil([&] { return r->isDone(); });
  EXPECT_NE(engine_.scenes().GetSceneByName("Field"), nullptr);
}

TEST_F(ScenesTest, UnusedAdditiveSceneIsUnloadedSingleOneStays) {
  auto single = Assets::LoadSceneAsync("Assets/Scenes/Field.scene", false);
  FramesUntil([&] { return single->isDone(); });
  WriteBundle("extra.kiln3d", {{"Assets/Scenes/Extra.scene", AssetType::Scene,
                                R"({"roots": [{"name": "Bonus"}]})"}});
  ManifestBuilder m;
  m.Asset("Assets/Scenes/Extra.scene", "extra.kiln3d");
  Assets::OnLoadManifest(m.manifest());
  auto additive = Assets::LoadSceneAsync("Assets/Scenes/Extra.scene", true);
  FramesUntil([&] { return additive->isDone(); });
  ASSERT_NE(engine_.scenes().GetSceneByName("Extra"), nullptr);
  // The additive scene's last reference goes here. Two ordinary frames then unload it; no explicit
  // call to unload unused requests is needed.
  Assets::UnloadScene(additive);
  Frames(2);
  EXPECT_EQ(additive->loadState(), LoadState::Unload);
  EXPECT_EQ(engine_.scenes().GetSceneByName("Extra"), nullptr);

  // A new single-mode load releases the running one, which then unloads without touching
  // the scene that replaced it.
  auto next = Assets::LoadSceneAsync("Assets/Scenes/Field.scene", false);
  // The count drops inside the LoadSceneAsync call, before any frame. Although the path is the
  // same, next is a new request: the old one ends in Unload while the new one finishes.
  EXPECT_EQ(single->refCount, 0);
  FramesUntil([&] { return next->isDone(); });
  EXPECT_EQ(single->loadState(), LoadState::Unload);
  // Both scenes are called Field, so this would fail if unloading the old request by name had
  // removed the new scene.
  EXPECT_EQ(engine_.scenes().GetActiveScene()->name(), "Field");
}

TEST_F(ScenesTest, SceneWithoutBundleOrSourceFails) {
  // The path has no bundle in the manifest and no loaded source offers the scene. The call still
  // returns a request, and the failure arrives through its error once frames run.
  auto r = Assets::LoadSceneAsync("Assets/Nowhere/Lost.scene", false);
  FramesUntil([&] { return r->isDone(); });
  EXPECT_EQ(r->error(), "Scene \"Lost\" cannot be loaded: no such scene");
}

}  // namespace
}  // namespace hearth::test
