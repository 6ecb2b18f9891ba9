/*
 * Checks scene loading, unloading and the persistent scene, using two registered scene sources
 * that build a root with a Recorder and a child. Outside a frame LoadScene finishes before it
 * returns; inside one it waits for the frame's end; the async form goes on over several frames and
 * can be held before activation. Journals and weak references show which objects were torn down
 * and in what order.
 */
#include "kiln/core/scene.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

using ::testing::ElementsAre;

class SceneTest : public EngineTest {
 protected:
  SceneTest() {
    for (const char* name : {"Login", "Battle"}) {
      // The builder runs at load time, after this loop has ended. It copies the pointer in name,
      // which stays valid because it refers to a string literal.
      engine_.scenes().RegisterSceneSource(name, [this, name](Scene& s) {
        auto* root = s.CreateGameObject(std::string(name) + "Root");
        root->AddComponent<Recorder>(&journal_, name);
        auto* child = engine_.CreateGameObject(std::string(name) + "Child");
        child->transform()->SetParent(root->transform());
      });
    }
  }
  SceneManager& scenes() { return engine_.scenes(); }
};

TEST_F(SceneTest, SingleLoadKeepsPersistentObjectsAndDestroysOthers) {
  auto* keeper = engine_.CreateGameObject("GameManager");
  auto* keeperChild = engine_.CreateGameObject("Audio");
  keeperChild->transform()->SetParent(keeper->transform());
  engine_.DontDestroyOnLoad(keeperChild);  // moves its root
  keeper->AddComponent<Recorder>(&journal_, "keeper");
  auto* doomed = engine_.CreateGameObject("Doomed");
  doomed->AddComponent<Recorder>(&journal_, "doomed");
  Weak<GameObject> wd(doomed), wk(keeper);
  // Drops the Awake and OnEnable entries from the setup, leaving only what the load causes.
  Take();

  // The old scene's objects are destroyed before the new ones wake. The keeper gets no callback at
  // all, because it only sits in another scene.
  ASSERT_TRUE(scenes().LoadScene("Login"));
  EXPECT_FALSE(wd);
  EXPECT_TRUE(wk);
  EXPECT_EQ(keeper->scene(), scenes().persistentScene());
  EXPECT_EQ(keeperChild->scene(), scenes().persistentScene());
  // The persistent scene is left out of this count.
  EXPECT_EQ(scenes().sceneCount(), 1);
  EXPECT_EQ(scenes().GetActiveScene()->name(), "Login");
  EXPECT_EQ(engine_.Find("LoginRoot/LoginChild")->scene(), scenes().GetActiveScene());
  EXPECT_EQ(engine_.Find("GameManager/Audio"), keeperChild);
  EXPECT_THAT(Take(),
              ElementsAre("doomed.OnDisable", "doomed.OnDestroy", "Login.Awake", "Login.OnEnable"));
  EXPECT_FALSE(scenes().LoadScene("Nowhere"));
}

TEST_F(SceneTest, AdditiveLoadActiveSceneAndUnload) {
  scenes().LoadScene("Login");
  scenes().LoadScene("Battle", LoadSceneMode::Additive);
  ASSERT_EQ(scenes().sceneCount(), 2);
  Scene* login = scenes().GetSceneByName("Login");
  Scene* battle = scenes().GetSceneByName("Battle");
  // An additive load does not change the active scene.
  EXPECT_EQ(scenes().GetActiveScene(), login);
  EXPECT_EQ(battle->rootCount(), 1);
  // New objects go into the active scene, so the next one lands in Battle.
  EXPECT_TRUE(scenes().SetActiveScene(battle));
  EXPECT_EQ(engine_.CreateGameObject("new")->scene(), battle);
  Weak<Scene> wl(login);
  Take();
  EXPECT_TRUE(scenes().UnloadScene(login));
  EXPECT_FALSE(wl);
  EXPECT_EQ(engine_.Find("LoginRoot"), nullptr);
  EXPECT_THAT(Take(), ElementsAre("Login.OnDisable", "Login.OnDestroy"));
  EXPECT_FALSE(scenes().UnloadScene(battle)) << "the last scene stays";
  EXPECT_FALSE(scenes().UnloadScene(scenes().persistentScene()));
}

// Loads a scene from inside Update: the load waits for the end of the frame.
struct Loader : Component {
  void Update() override {
    if (!done) engine().scenes().LoadScene("Battle");
    // Writing to the component here relies on the load being deferred: an immediate load would
    // already have destroyed it.
    done = true;
  }
  bool done = false;
};

TEST_F(SceneTest, LoadInsideFrameCompletesAtFrameEnd) {
  auto* g = engine_.CreateGameObject("loader");
  g->AddComponent<Loader>();
  Weak<GameObject> w(g);
  Frame();
  EXPECT_FALSE(w);
  EXPECT_EQ(scenes().GetActiveScene()->name(), "Battle");
}

struct AsyncLoader : Component {
  std::shared_ptr<AsyncOperation> op;
  std::vector<float> progress;
  bool allow = false;
  Routine Load() {
    op = engine().scenes().LoadSceneAsync("Battle", LoadSceneMode::Additive);
    // Set before the first wait, so the load cannot activate before the routine allows it.
    op->SetAllowSceneActivation(false);
    while (op->progress() < 0.9f) co_await NextFrame{};
    progress.push_back(op->progress());
    // Two spare frames give the load every chance to move past 0.9 while it is held.
    co_await NextFrame{};
    co_await NextFrame{};
    EXPECT_FALSE(op->isDone()) << "held at 0.9 while activation is not allowed";
    progress.push_back(op->progress());
    op->SetAllowSceneActivation(true);
    // Resumes once the operation is done, so the last recorded progress is 1.0.
    co_await op;
    progress.push_back(op->progress());
  }
};

TEST_F(SceneTest, AsyncLoadHoldsAtNinetyPercentUntilActivationAllowed) {
  auto* l = engine_.CreateGameObject("l")->AddComponent<AsyncLoader>();
  engine_.DontDestroyOnLoad(l->gameObject());
  l->StartRoutine(l->Load());
  int loadedEvents = 0;
  // Subscribing after the routine has started is early enough: activation is still held back, so
  // the event cannot have fired yet.
  auto sub = scenes().sceneLoaded.Subscribe([&](Scene* s, LoadSceneMode m) {
    EXPECT_EQ(s->name(), "Battle");
    EXPECT_EQ(m, LoadSceneMode::Additive);
    ++loadedEvents;
  });
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_THAT(l->progress, ElementsAre(0.9f, 0.9f, 1.0f));
  EXPECT_TRUE(l->op->isDone());
  EXPECT_EQ(loadedEvents, 1);
  EXPECT_NE(scenes().GetSceneByName("Battle"), nullptr);
}

}  // namespace
}  // namespace kiln::testing
