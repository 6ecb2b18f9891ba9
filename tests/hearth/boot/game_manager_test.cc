/*
 * Runs the game manager in an engine stepped by hand, with a fake script host, and checks what it
 * asks of the scripts, the Java bridge and the boot hooks. The host and the hooks write to one
 * shared journal, so a test can compare the order of calls across them. Script work has to wait
 * until the host reports itself loaded, so several tests first step six frames, more than the
 * three the fake needs. Script and bridge failures are expected as log lines while the work after
 * them goes on.
 */
#include "hearth/boot/game_manager.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "hearth/boot/app_facade.h"
#include "hearth/boot/boot_fixture.h"
#include "hearth/diag/platform_services.h"

namespace hearth::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A script host that gets ready after a few frames and records every call.
class ScriptHostDouble final : public ScriptHost {
 public:
  explicit ScriptHostDouble(std::vector<std::string>* journal) : journal_(journal) {}
  kiln::Routine Start() override {
    journal_->push_back("Start");
    // Each pass gives up one frame, so loaded turns true only after readyAfterFrames frames and
    // the manager has to wait for it.
    for (int i = 0; i < readyAfterFrames; ++i) co_await kiln::NextFrame{};
    loaded = true;
  }
  bool isLoad() const override { return loaded; }
  void CallFunction(const std::string& name) override {
    // The name is recorded before the throw, so a call that fails still shows in the journal.
    journal_->push_back(name);
    if (name == failing) throw std::runtime_error("attempt to call a nil value (" + name + ")");
  }
  void CallFunction(const std::string& name, const std::string& arg) override {
    // The argument is joined to the name, so failing must hold the joined form, name(arg), to make
    // such a call throw.
    CallFunction(name + "(" + arg + ")");
  }
  void DoString(const std::string& chunk, const std::string& chunkName) override {
    journal_->push_back("DoString " + chunk + " @" + chunkName);
    if (failDoString) throw std::runtime_error("module 'Game.Game' not found");
  }
  void Tick() override { ++ticks; }

  int readyAfterFrames = 3;
  bool loaded = false;
  bool failDoString = false;
  std::string failing;
  int ticks = 0;

 private:
  // Not owned; the fixture's journal must outlive every call on this double.
  std::vector<std::string>* journal_;
};

class GameManagerTest : public BootTest {
 protected:
  GameManagerTest() {
    host = std::make_shared<ScriptHostDouble>(&journal);
    Platform().bridge = bridge;
    bootHost->preloadShader = [this] { journal.push_back("PreloadShader"); };
    bootHost->clearMemory = [this] { journal.push_back("ClearMemory"); };
    AppFacade::Instance().Install({.scriptHost = host, .boot = bootHost});
    Channel("nosdk");
  }
  // The manager's OnDestroy still writes to the journal.
  ~GameManagerTest() override { DropEngine(); }
  void Channel(const std::string& channel) {
    // A new object replaces the whole config, so fields other than channel fall back to their
    // defaults.
    auto config = std::make_shared<EnvConfig>();
    config->channel = channel;
    EnvConfig::SetInstance(config);
  }
  GameManager* Add() {
    kiln::GameObject* g = AppFacade::Instance().AppGameManager();
    if (auto* m = g->GetComponent<GameManager>()) return m;
    return g->AddComponent<GameManager>(host, bootHost);
  }
  void Frame() {
    clock.Advance(1.0 / 30);
    engine->Step();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // The journal from `from` on.
  std::vector<std::string> Since(size_t from) const {
    return {journal.begin() + static_cast<long>(from), journal.end()};
  }

  std::vector<std::string> journal;
  std::shared_ptr<ScriptHostDouble> host;
  std::shared_ptr<kiln::RecordingJavaBridge> bridge = std::make_shared<kiln::RecordingJavaBridge>();
};

TEST_F(GameManagerTest, FirstRunStartsTheHostThenRequiresTheMainScript) {
  Add();
  Frame();
  EXPECT_THAT(journal, ElementsAre("PreloadShader", "Start"));
  // Five more frames cover the three-frame wait, and the exact match also shows that the script is
  // required only once.
  Frames(5);
  EXPECT_THAT(journal,
              ElementsAre("PreloadShader", "Start", "DoString require 'Game.Game' @chunk"));
}

TEST_F(GameManagerTest, AFailingMainScriptIsLoggedOnce) {
  host->failDoString = true;
  Add();
  Frames(6);
  EXPECT_TRUE(HasLine("X module 'Game.Game' not found"));
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "DoString require 'Game.Game' @chunk"), 1);
}

TEST_F(GameManagerTest, TheTapEffectFollowsSingleTapsOnlyAndOnlyOnceTheHostIsReady) {
  Add();
  input.BeginTouch(0, {1, 1}, 1);
  Frame();  // host not ready: no script call
  input.EndTouch(0);
  Frames(6);
  size_t mark = journal.size();
  EXPECT_THAT(Since(mark), IsEmpty());
  // The silence expected below means something only if the host is ready.
  ASSERT_TRUE(host->loaded);

  input.BeginTouch(1, {1, 1}, 2);  // a double tap starts nothing
  Frames(2);
  input.EndTouch(1);
  Frames(3);
  EXPECT_THAT(Since(mark), IsEmpty());

  input.BeginTouch(2, {1, 1}, 1);
  Frames(4);  // held: the effect is not repeated
  // A second single tap while the first finger is still down must not start the effect again.
  input.BeginTouch(3, {2, 2}, 1);
  Frames(2);
  input.EndTouch(2);
  Frames(2);  // one finger still down
  EXPECT_THAT(Since(mark), ElementsAre("Game.ClickEffect"));
  input.EndTouch(3);
  Frames(3);
  EXPECT_THAT(Since(mark), ElementsAre("Game.ClickEffect", "Game.ResetClickEffect"));
}

TEST_F(GameManagerTest, EscapeGoesToTheSdkUnlessTheChannelIsNoSdk) {
  Add();
  Frames(6);
  input.TapKey(kiln::KeyCode::Escape);
  Frames(2);
  EXPECT_THAT(bridge->calls, IsEmpty());
  // The channel changes while the manager is running, so the next key press has to see the new
  // config.
  Channel("store");
  input.TapKey(kiln::KeyCode::Escape);
  Frames(2);
  using Call = kiln::RecordingJavaBridge::Call;
  EXPECT_THAT(bridge->calls, ElementsAre(Call{"", "Exit", {}}));
  // Without a Java side the failure is logged and the frame goes on.
  bridge->failWith = "no activity";
  input.TapKey(kiln::KeyCode::Escape);
  Frames(2);
  EXPECT_TRUE(HasLine("X no activity"));
}

TEST_F(GameManagerTest, LowMemoryTellsTheScriptsThenClearsAndDestructionIsForwarded) {
  GameManager* gm = Add();
  Frames(6);
  size_t mark = journal.size();
  // The script call throws, yet ClearMemory must still follow it.
  host->failing = "Game.OnLowMemory";
  engine->application().RaiseLowMemory();
  EXPECT_THAT(Since(mark), ElementsAre("Game.OnLowMemory", "ClearMemory"));
  EXPECT_TRUE(HasLine("X attempt to call a nil value (Game.OnLowMemory)"));
  engine->Destroy(gm);
  Frame();
  EXPECT_THAT(Since(mark), ElementsAre("Game.OnLowMemory", "ClearMemory", "Game.OnDestroy"));
  engine->application().RaiseLowMemory();  // the handler went with its owner
  // The three entries are those listed above; the second low memory signal adds none.
  EXPECT_EQ(journal.size(), mark + 3);
}

TEST_F(GameManagerTest, ThePhysicsStepTicksTheMachineOnceReady) {
  Add();
  Frame();
  EXPECT_EQ(host->ticks, 0);
  Frames(6);
  const int before = host->ticks;
  clock.Advance(0.1);  // five physics steps of 0.02 s
  engine->Step();
  EXPECT_EQ(host->ticks - before, 5);
}

}  // namespace
}  // namespace hearth::testing
