// The load scheduler, the completion dispatcher and the unloaders, on the manual clock.

#include "hearth/assets/assets_env.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/assets/load_async_call.h"
#include "hearth/assets/load_queue.h"
#include "hearth/assets/runtime/assets_fixture.h"

namespace hearth::test {
namespace {

using kiln::AssetType;
using resfw::AssetRequestAsync;
using resfw::LoadCommon;

// A request that records when it is loaded and finishes after `steps` updates (0: inside
// Load); `throws` makes its first Update fail.
class Probe : public AssetRequestAsync {
 public:
  // The journal belongs to the test and must outlive the probe, which only keeps the pointer.
  Probe(std::vector<std::string>* journal, int steps, bool throws = false)
      : journal_(journal), steps_(steps), throws_(throws) {}
  void Load() override {
    // A second call to Load does nothing, so a probe appears in the journal once and its position
    // there is its place in the load order.
    if (_loadState != LoadState::Init) return;
    journal_->push_back(name);
    loadFrame = resfw::env::FrameCount();
    if (steps_ == 0)
      SetLoadState(LoadState::Loaded);
    else
      SetLoadState(LoadState::LoadAsset);
  }
  bool Update() override {
    // Thrown before any state change, so the probe stays in LoadAsset and never finishes by
    // itself.
    if (throws_) throw std::runtime_error("step failed");
    if (isDone()) return false;
    // Returns true while more updates are needed. With 3 steps the first two updates return true
    // and the third sets Loaded and returns false.
    if (--steps_ > 0) return true;
    SetLoadState(LoadState::Loaded);
    return false;
  }
  int loadFrame = -1;

 private:
  std::vector<std::string>* journal_;
  int steps_;
  bool throws_;
};

class SchedulingTest : public AssetsTest {
 protected:
  SchedulingTest() { Registry(); }
  // Puts a probe straight into a load queue, without paths or bundles. The name is set before the
  // request is handed over, because Load writes it to the journal.
  std::shared_ptr<Probe> Add(const std::string& name, int steps, std::int32_t priority,
                             std::int32_t queue, bool throws = false) {
    auto p = std::make_shared<Probe>(&journal, steps, throws);
    p->name = name;
    Assets::AddAssetRequest(p, priority, queue);
    return p;
  }
  // Looks for the watchdog's message in the log. Tests with healthy loads use it to show that the
  // watchdog raises no false alarm.
  bool AnyExecutorBroke() const {
    return std::any_of(logs_.begin(), logs_.end(), [](const std::string& l) {
      return l.starts_with("LoadExecutor is break!");
    });
  }
  std::vector<std::string> journal;
};

TEST_F(SchedulingTest, PriorityRequestOvertakesTheWaitingOnes) {
  // With 16 executors, n0 to n15 start in the first frame and the other 20 wait.
  for (int i = 0; i < 36; ++i) Add("n" + std::to_string(i), 5, 1, resfw::QUEUE_ASSET);
  Frame();
  ASSERT_EQ(journal.size(), 16u);  // one per executor
  Add("urgent", 5, 0, resfw::QUEUE_ASSET);
  FramesUntil([&] { return journal.size() > 16; });
  ASSERT_GT(journal.size(), 16u);
  // The lower number is the higher priority: 0 passes all the waiting requests with 1. Among
  // equals the order of adding holds, so n16 follows. The running loads are not interrupted.
  EXPECT_EQ(journal[16], "urgent");
  EXPECT_EQ(journal[17], "n16");
  EXPECT_FALSE(AnyExecutorBroke());
}

TEST_F(SchedulingTest, ExecutorTakesItsNextRequestTwoFramesAfterLoad) {
  std::vector<std::shared_ptr<Probe>> probes;
  // Zero steps means each probe finishes inside Load, so the gap between loads comes from the
  // executor alone.
  for (int i = 0; i < 4; ++i) probes.push_back(Add("p" + std::to_string(i), 0, 1, 9));
  ASSERT_NE(LoadCommon::Queue(9), nullptr);
  EXPECT_EQ(LoadCommon::Queue(9)->m_CoroutineCount(), 2);
  EXPECT_EQ(LoadCommon::QueueCoroutineCount(resfw::QUEUE_OUT), 6);
  EXPECT_EQ(LoadCommon::QueueCoroutineCount(resfw::QUEUE_SCENE), 1);
  Frames(6);
  const int f = probes[0]->loadFrame;
  EXPECT_EQ(probes[1]->loadFrame, f);
  // Queue 9 has two executors, so p0 and p1 load in frame f. Each executor then needs two frames
  // before its next request, which puts p2 and p3 in f + 2.
  EXPECT_EQ(probes[2]->loadFrame, f + 2);
  EXPECT_EQ(probes[3]->loadFrame, f + 2);
  EXPECT_FALSE(AnyExecutorBroke());
}

TEST_F(SchedulingTest, LongLoadsKeepTheirExecutorsHealthy) {
  // Loads of 1 to 7 updates alternate between priorities 0 and 1, so executors become free at
  // different times.
  for (int i = 0; i < 40; ++i) Add("s" + std::to_string(i), 1 + i % 7, i % 2, resfw::QUEUE_DEP);
  Frames(60);
  // A probe enters the journal once, so 40 entries mean that each request was loaded.
  EXPECT_EQ(journal.size(), 40u);
  EXPECT_FALSE(AnyExecutorBroke());
}

TEST_F(SchedulingTest, WatchdogRestartsABrokenExecutorAndFailsItsRequest) {
  // The scene queue has a single executor, so the request behind this one can load only if the
  // executor is restarted.
  auto bad = Add("bad", 3, 1, resfw::QUEUE_SCENE, true);
  auto next = Add("next", 1, 1, resfw::QUEUE_SCENE);
  Frames(2);
  // The log line names two frames: the last one the executor reported, l - 1, and the one in which
  // the watchdog noticed, l + 1.
  const int l = bad->loadFrame;
  EXPECT_TRUE(Logged(
      "LoadExecutor is break!, index:0, LoadingAsset:bad, FrameCount:" + std::to_string(l - 1) +
      ", now FrameCount:" + std::to_string(l + 1) + " name:1"));
  // The request that was being loaded is finished with an error, so its holders are not left
  // waiting.
  EXPECT_TRUE(bad->isDone());
  EXPECT_EQ(bad->error(), "LoadExecutor restarted while loading bad");
  FramesUntil([&] { return next->isDone(); });
  EXPECT_TRUE(next->isDone());
  EXPECT_TRUE(next->error().empty());
}

class DispatchTest : public SchedulingTest {
 protected:
  // A finished asynchronous request whose callbacks each spend `cost` seconds of real time.
  std::shared_ptr<AssetRequestAsync> Finished(const std::string& tag, int priority, int callbacks,
                                              double cost) {
    auto r = std::make_shared<AssetRequestAsync>();
    r->name = tag;
    // Without a reference the request would count as released and its callbacks would be dropped.
    r->refCount = 1;
    r->loadPriority = priority;
    for (int i = 0; i < callbacks; ++i)
      r->AddListener([this, tag, i, cost](AssetRequest&) {
        calls.push_back(tag + std::to_string(i) + "@" +
                        std::to_string(engine_.time().frameCount()));
        // Moves the manual clock forward inside the callback, so to the dispatcher it seems to
        // have taken that long.
        clock_.Advance(cost);
      });
    // Set last: this queues the request for dispatch, and the listeners must be in place by then.
    r->SetLoadState(LoadState::Loaded);
    return r;
  }
  std::vector<std::string> calls;
};

TEST_F(DispatchTest, CallbacksStayWithinTheFrameBudgetHighPriorityFirst) {
  Frame();
  // Dispatch of the requests made below starts in the next frame.
  const int f = engine_.time().frameCount() + 1;
  auto n = Finished("n", 1, 1, 0.01);
  auto h = Finished("h", 0, 2, 0.01);
  auto cheap = Finished("c", 1, 3, 0);
  Frames(4);
  auto at = [&](const char* tag, int frame) {
    return std::string(tag) + "@" + std::to_string(frame);
  };
  // A callback of 0.01 s uses up a frame's budget, so h0, h1 and n0 each take a frame. h goes
  // first by priority although n was queued earlier, and its callbacks may be split over frames.
  // The three of c cost nothing and share frame f + 3.
  EXPECT_EQ(calls, (std::vector<std::string>{at("h0", f), at("h1", f + 1), at("n0", f + 2),
                                             at("c0", f + 3), at("c1", f + 3), at("c2", f + 3)}));
  // The count of outstanding callbacks must return to 0, also when callbacks are dropped without
  // running, as in the next test.
  EXPECT_EQ(resfw::LoadAsyncCall::Instance().callCount, 0);
}

TEST_F(DispatchTest, ReleasedBeforeDispatchRunsNoCallbacks) {
  auto r = Finished("r", 1, 2, 0);
  r->Release();
  Frames(2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(resfw::LoadAsyncCall::Instance().callCount, 0);
}

class UnloaderTest : public SchedulingTest {
 protected:
  UnloaderTest() { WriteBundle("a.kiln3d", {{"Assets/A/a.txt", AssetType::TextAsset, "a"}}); }
};

// The two cases differ only in the moment of release. Both run 60.5 * 32 = 1936 frames after the
// restart, at 32 frames a second. At the 60-second mark a bundle released after 1 s has been
// unused for 59 s and stays; one released at 0 s has reached 60 s and goes.
TEST_F(UnloaderTest, ReleasedBundleSurvivesAt59SecondsAndGoesAt60) {
  struct Case {
    double releaseAfterRestart;
    bool unloaded;
  } cases[] = {{1.0, false}, {0.0, true}};
  for (const auto& c : cases) {
    auto b = Assets::LoadBundle("a.kiln3d", false);
    ASSERT_TRUE(b->isDone());
    Frames(64);  // the frame-rate monitor has figures
    Assets* a = Registry();
    // Restarts the automatic unloader, so that the times below are counted from here and not from
    // the start of the test.
    a->CheckAutoUnload(true, 30, 60, 0.05f);
    Frames(static_cast<int>(c.releaseAfterRestart * 32));
    Assets::UnloadBundle(b);
    Frames(static_cast<int>((60.5 - c.releaseAfterRestart) * 32));
    EXPECT_EQ(b->loadState() == LoadState::Unload, c.unloaded) << c.releaseAfterRestart;
    EXPECT_EQ(Assets::requests().bundles().Contains("a.kiln3d"), !c.unloaded);
    // Removes the bundle that survived the first case, so the second one starts with a fresh
    // request.
    Assets::UnloadUnusedAssetsNow();
  }
}

TEST_F(UnloaderTest, NothingIsUnloadedAutomaticallyBelowTheFrameRateFloor) {
  auto b = Assets::LoadBundle("a.kiln3d", false);
  Assets::UnloadBundle(b);
  Registry()->CheckAutoUnload(true, 30, 60, 0.05f);
  // The bundle is unused for far longer than the 60 seconds that unloaded it in the test above, so
  // only the low frame rate can be keeping it.
  Frames(1500, 0.1);  // 150 s at 10 frames per second
  EXPECT_LT(Registry()->fps(), 15.f);
  EXPECT_TRUE(Assets::requests().bundles().Contains("a.kiln3d"));
  // The frame-rate floor holds back the automatic unloader only; an explicit call still unloads at
  // once.
  Assets::UnloadUnusedAssetsNow();
  EXPECT_FALSE(Assets::requests().bundles().Contains("a.kiln3d"));
  EXPECT_EQ(b->loadState(), LoadState::Unload);
}

TEST_F(UnloaderTest, StoppedAutoUnloaderLeavesEverything) {
  auto b = Assets::LoadBundle("a.kiln3d", false);
  Assets::UnloadBundle(b);
  Registry()->CheckAutoUnload(false, 30, 60, 0.05f);
  // 3200 frames are 100 seconds, again past the 60 that would unload the bundle if the unloader
  // were running.
  Frames(32 * 100);
  EXPECT_TRUE(Assets::requests().bundles().Contains("a.kiln3d"));
}

TEST_F(UnloaderTest, ClearAllUnloadsUsedRequestsAndLaterLoadsStartAgain) {
  ManifestBuilder m;
  m.Asset("Assets/A/a.txt", "a.kiln3d");
  Assets::OnLoadManifest(m.manifest());
  auto r = Assets::LoadAsset("Assets/A/a.txt", AssetType::TextAsset, false);
  ASSERT_TRUE(r->error().empty());
  auto bundle = Assets::requests().bundles().Find("a.kiln3d");
  // r still holds its reference, but this call ignores counts. Holders keep a request object in
  // the Unload state and have to load again.
  Assets::ClearAllAssetsBundlesNow();
  EXPECT_EQ(r->loadState(), LoadState::Unload);
  EXPECT_EQ(bundle->loadState(), LoadState::Unload);
  EXPECT_TRUE(Assets::requests().assets().empty());
  auto again = Assets::LoadAsset("Assets/A/a.txt", AssetType::TextAsset, false);
  // The old request was taken out of the registry, so the path gets a new one, and the bundle is
  // read again without an error.
  EXPECT_NE(again, r);
  EXPECT_TRUE(again->error().empty());
}

// An on-demand download the test finishes by hand.
class FakeDownload : public resfw::OutDownload {
 public:
  bool isDone() const override { return done; }
  float progress() const override { return done ? 1.f : fraction; }
  // An empty failure text means success; otherwise the text becomes the error of the request that
  // waited for the download.
  Status outcome() const override {
    if (failure.empty()) return {};
    return Error{failure};
  }
  bool done = false;
  float fraction = 0;
  std::string failure;
};

// The deferred updater as the registry sees it: records the downloads it starts and counts
// the frames it is ticked in.
struct FakeDeferred final : resfw::DeferredDownloads {
  // Ownership goes to the caller, and download keeps only a plain pointer for the test to steer it
  // by. That pointer is valid as long as the request keeps the download.
  std::unique_ptr<resfw::OutDownload> Start(const std::string& name) override {
    EXPECT_EQ(name, "late.kiln3d");
    auto d = std::make_unique<FakeDownload>();
    download = d.get();
    return d;
  }
  void Tick() override { ++ticks; }
  FakeDownload* download = nullptr;
  int ticks = 0;
};

TEST_F(UnloaderTest, BundleWaitingForItsDownloadReportsUpToThirtyPercent) {
  auto deferred = std::make_shared<FakeDeferred>();
  Assets::InstallDeferredDownloads(deferred);
  // A reference to the pointer, not a copy, so that the test sees the value Start stores later.
  FakeDownload*& download = deferred->download;
  // Being in this list is what marks the bundle as not yet downloaded and makes the load start a
  // download first.
  resfw::Versions::state().later.laterUpdateFileList["late.kiln3d"] = {};
  auto r = Assets::LoadBundle("late.kiln3d", true);
  EXPECT_EQ(r->name, base() + "late.kiln3d");
  EXPECT_EQ(r->progress(), 0.f);
  FramesUntil([&] { return download != nullptr; });
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(r->loadState(), LoadState::LodOut);
  download->fraction = 0.5f;
  // The download fills the first 0.3 of the bundle's progress: half done gives 0.5 * 0.3 = 0.15.
  EXPECT_FLOAT_EQ(r->progress(), 0.15f);
  EXPECT_FALSE(Assets::requests().assets().Contains("late.kiln3d"));  // not registered

  // The file must exist and the list entry must be gone before done is set. The request then goes
  // on to a normal load, which looks for the file.
  WriteBundle("late.kiln3d", {{"Assets/L/l.txt", AssetType::TextAsset, "l"}}, true);
  resfw::Versions::state().later.laterUpdateFileList.erase("late.kiln3d");
  download->done = true;
  FramesUntil([&] { return r->isDone(); });
  EXPECT_TRUE(r->error().empty()) << r->error();
  // The name was under the base directory at first. After the download the request points to the
  // update directory, where the new file was written.
  EXPECT_EQ(r->name, Assets::updatePath() + "late.kiln3d");
  EXPECT_EQ(r->progress(), 1.f);
  EXPECT_GT(deferred->ticks, 0);  // the registry's frame runs the updater's work
}

TEST_F(UnloaderTest, AnOnDemandDownloadEndsWithTheDownloadsErrorAndFailsWithoutOne) {
  // Without deferred downloads installed nothing can fetch the file.
  auto none = Assets::LoadOutQueue("late.kiln3d", 1);
  FramesUntil([&] { return none->isDone(); });
  // With no downloader installed the request still runs through its queue and ends with an error,
  // so callers are not left waiting.
  EXPECT_EQ(none->error(), "WebOutRequest cannot start: late.kiln3d");
  none->UnloadNow();

  auto deferred = std::make_shared<FakeDeferred>();
  Assets::InstallDeferredDownloads(deferred);
  auto r = Assets::LoadOutQueue("late.kiln3d", 1);
  FramesUntil([&] { return deferred->download != nullptr; });
  ASSERT_NE(deferred->download, nullptr);
  // The failure text is set before done, because the outcome is read once the download reports
  // itself finished. The pointer is not used after that, as the request may have let the download
  // go.
  deferred->download->failure = "load out error late.kiln3d";
  deferred->download->done = true;
  FramesUntil([&] { return r->isDone(); });
  EXPECT_EQ(r->error(), "load out error late.kiln3d");
}

}  // namespace
}  // namespace hearth::test
