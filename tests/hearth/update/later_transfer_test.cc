/*
 * Moves deferred files from the in-process server into the update directory by both routes: the
 * background loader working through the version store's list, and requests made on demand. On
 * both, a file counts as installed only after its length and CRC match, and it then leaves the
 * list of files still to fetch. Requests for one name share a transfer, driven by the first and
 * awaited by the others. The background loader runs only once it is initialised, no longer
 * stopped, and the measured frame rate is high enough, which is why those tests warm up first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hearth/config/env_config.h"
#include "hearth/update/later_update_manager_flow.h"
#include "hearth/update/web_out_transfer.h"
#include "later_fixture.h"

namespace hearth::test {
namespace {

using resfw::AssetRequest;
using resfw::Assets;
using resfw::LoadState;

int Count(const std::vector<std::string>& v, const std::string& x) {
  return static_cast<int>(std::count(v.begin(), v.end(), x));
}

// Version checking on and the virtual disk off for one test.
class EnvScope {
 public:
  // Changes the shared object in place, so code that already holds the config sees the new values
  // too.
  EnvScope() : env_(Current()), saved_(*env_) {
    env_->checkVersion = true;
    env_->enableVFS = false;
  }
  ~EnvScope() { *env_ = saved_; }

  // Creates a config when none is installed, so the tests also run on their own.
  static std::shared_ptr<EnvConfig> Current() {
    if (!EnvConfig::Instance()) EnvConfig::SetInstance(std::make_shared<EnvConfig>());
    return EnvConfig::Instance();
  }

 private:
  // Must stay declared before saved_, which is initialised from *env_; members are built in the
  // order of declaration.
  std::shared_ptr<EnvConfig> env_;
  EnvConfig saved_;
};

TEST_F(LaterTest, BackgroundLoaderInstallsEveryFileThenNotifiesTheScripts) {
  Serve();
  const std::string a = LaterFile("res/a.bin", 3000, 1);
  const std::string b = LaterFile("res/b.bin", 70000, 2);
  // Must be alive before the flow starts, because the flow does nothing while version checking is
  // off.
  EnvScope env;
  std::vector<std::pair<std::string, std::vector<resfw::NotifyValue>>> notes;
  std::vector<std::pair<std::string, std::int32_t>> steps;
  int clears = 0;
  resfw::LaterUpdateFlow flow({
      .updateVersionFile = [&](std::string_view k, std::int32_t v) { steps.emplace_back(k, v); },
      .clearDownloader = [&] { ++clears; },
      .notify =
          [&](const std::string& name, const std::vector<resfw::NotifyValue>& values) {
            notes.emplace_back(name, values);
          },
  });
  flow.StartLaterUpdateDownload(2, "");
  // Nothing is selectable: step 3 at once; the deferred list is not done yet.
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, std::int32_t>>{{"updateStep", 3}}));
  // Starting the flow only prepares the loader; files move after this switch and once a frame rate
  // is known.
  manager().SetStopLoad(false);
  WarmUp();
  ASSERT_TRUE(RunUntil(
      [&] { return !notes.empty() && notes.back().first == "GAME_LaterUpdate_Complete"; }));

  EXPECT_EQ(Data("res/a.bin"), a);
  EXPECT_EQ(Data("res/b.bin"), b);
  // A deferred partial file is named by the path plus the CRC, without the ".tmp" used by the main
  // downloader.
  EXPECT_FALSE(std::filesystem::exists(SavePath("res/a.bin" + Crc(a))));
  EXPECT_TRUE(resfw::Versions::IsDownloaded("res/a.bin"));
  EXPECT_TRUE(resfw::Versions::IsDownloaded("res/b.bin"));
  EXPECT_TRUE(resfw::Versions::state().later.laterUpdateFileList.empty());
  EXPECT_TRUE(
      resfw::Versions::state().downloaded.tempDownloadList.empty());  // flushed to "downloaded"
  // Progress after each file, in list order, over the whole list; then the completion.
  ASSERT_EQ(notes.size(), 3u);
  const std::int64_t total = static_cast<std::int64_t>(a.size() + b.size());
  // Values are bytes done, bytes in total and a speed. The first note reads 3000 of 73000 and the
  // second 73000 of 73000.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(notes[i].first, "GAME_LaterUpdate_Progress");
    ASSERT_EQ(notes[i].second.size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(notes[i].second[0]),
              static_cast<std::int64_t>(i == 0 ? a.size() : total));
    EXPECT_EQ(std::get<std::int64_t>(notes[i].second[1]), total);
    EXPECT_GE(std::get<double>(notes[i].second[2]), 0.0);
  }
  EXPECT_EQ(notes[2].first, "GAME_LaterUpdate_Complete");
  EXPECT_TRUE(notes[2].second.empty());
  // The first step comes from the start call, the other two from the loader's run.
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, std::int32_t>>{
                       {"updateStep", 3}, {"updateStep", 2}, {"updateStep", 3}}));
  EXPECT_EQ(clears, 1);
  // The loader switches itself off once the list is empty.
  EXPECT_TRUE(manager().StopLoad());
  EXPECT_EQ(PathsSeen(), (std::vector<std::string>{"/res/a.bin", "/res/b.bin"}));
}

TEST_F(LaterTest, FlowDoesNothingWithoutVersionCheckAndCompletesAnEmptyList) {
  std::vector<std::string> notes;
  resfw::LaterUpdateFlow flow(
      {.notify = [&](const std::string& name, const auto&) { notes.push_back(name); }});
  LaterFile("res/a.bin", 10);
  {
    // Saved and restored by hand, since EnvScope would turn the check on.
    auto env = EnvScope::Current();
    const bool saved = env->checkVersion;
    env->checkVersion = false;
    flow.StartLaterUpdateDownload(2, "");
    env->checkVersion = saved;
  }
  manager().SetStopLoad(false);
  // The condition is never true, so this just lets the frames pass in which a wrongly started
  // loader would send a request.
  RunUntil([] { return false; }, 60);
  EXPECT_TRUE(recorder->seen().empty());  // never initialised
  EXPECT_TRUE(notes.empty());

  EnvScope env;
  resfw::Versions::state().later.laterUpdateFileList.clear();
  // With an empty list the completion is sent inside this call, before any frame runs.
  flow.StartLaterUpdateDownload(2, "");
  EXPECT_EQ(notes, (std::vector<std::string>{"GAME_LaterUpdate_Complete"}));
}

// The loader retries by itself until each file is good, so the expected number of requests is the
// number of faulty answers plus one: two 500 answers make three.
TEST_F(LaterTest, BadTransfersAreDeletedRetriedAndNeverInstalled) {
  // file, fault, requests until the good copy arrives
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"res/corrupt.bin", "corrupt:/res/corrupt.bin:1", 2},
      {"res/status.bin", "status:/res/status.bin:500:2", 3},
      {"res/cut.bin", "cut:/res/cut.bin:100:1", 2},
  };
  std::vector<std::string> faults;
  std::map<std::string, std::string> bytes;
  unsigned seed = 1;
  for (auto& [name, fault, n] : cases) {
    faults.push_back(fault);
    bytes[name] = LaterFile(name, 4000, seed++);
  }
  Serve(faults);
  resfw::Versions::state().downloaded.saveDownloadNum = 1;
  manager().Init(nullptr);
  manager().SetStopLoad(false);
  WarmUp();
  // The list can only empty when every file is installed; waiting for loading to end as well lets
  // the last transfer wind down before the checks.
  ASSERT_TRUE(RunUntil([] {
    return resfw::Versions::state().later.laterUpdateFileList.empty() && !manager().loading();
  }));
  const auto seen = PathsSeen();
  for (auto& [name, fault, n] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Count(seen, "/" + name), n);
    EXPECT_EQ(Data(name), bytes[name]);
    EXPECT_FALSE(std::filesystem::exists(SavePath(name + Crc(bytes[name]))));
  }
  const std::string crcError =
      "asset request error: res/corrupt.bin , 下载的res/corrupt.bin文件哈希异常:" +
      Crc(bytes["res/corrupt.bin"]);
  // Searched for rather than indexed, because the other two faults may log errors too.
  EXPECT_NE(std::find(errors.begin(), errors.end(), crcError), errors.end());
  // The failures above are not left in the count once the files have succeeded.
  EXPECT_EQ(manager().failedTimes(), 0);
}

// For each name the first request drives the transfer and the second waits for it. When the
// transfer fails, the driver reports the server's status line and the waiter only that the load
// failed.
TEST_F(LaterTest, TwoRequestersShareOneTransfer) {
  Serve({"status:/res/fail.bin:500:1"});
  const std::string good = LaterFile("res/good.bin", 200000, 3);
  LaterFile("res/fail.bin", 1000, 4);
  auto g1 = Assets::LoadOutQueue("res/good.bin", 1);
  auto g2 = Assets::LoadOutQueue("res/good.bin", 1);
  auto f1 = Assets::LoadOutQueue("res/fail.bin", 1);
  auto f2 = Assets::LoadOutQueue("res/fail.bin", 1);
  std::set<LoadState> statesSeen;  // of a driving and a waiting requester, before they end
  ASSERT_TRUE(RunUntil([&] {
    // States are taken only while a request is unfinished, so its end state cannot get into the
    // set.
    if (!g1->isDone()) statesSeen.insert(g1->loadState());
    if (!g2->isDone()) statesSeen.insert(g2->loadState());
    return g1->isDone() && g2->isDone() && f1->isDone() && f2->isDone();
  }));
  // A request waiting for its file is in LodOut (after Init), nothing else.
  statesSeen.erase(LoadState::Init);
  EXPECT_EQ(statesSeen, std::set<LoadState>{LoadState::LodOut});

  EXPECT_EQ(g1->error(), "");
  EXPECT_EQ(g2->error(), "");
  EXPECT_EQ(g2->loadState(), LoadState::Loaded);
  EXPECT_EQ(Data("res/good.bin"), good);
  EXPECT_EQ(f1->error(), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(f2->error(), "load out error res/fail.bin");
  EXPECT_EQ(Data("res/fail.bin"), "<missing>");
  const auto seen = PathsSeen();
  EXPECT_EQ(Count(seen, "/res/good.bin"), 1);
  // An on-demand request is not retried, unlike a file of the background loader: one 500 answer
  // ends both requesters.
  EXPECT_EQ(Count(seen, "/res/fail.bin"), 1);
  EXPECT_EQ(manager().transfersInProgress(), 0u);

  // Queued after the file was installed: done without fetching it again.
  auto late = Assets::LoadOutQueue("res/good.bin", 1);
  ASSERT_TRUE(RunUntil([&] { return late->isDone(); }));
  EXPECT_EQ(late->error(), "");
  EXPECT_EQ(Count(PathsSeen(), "/res/good.bin"), 1);
  for (auto* r : {&g1, &g2, &f1, &f2, &late}) (*r)->UnloadNow();
}

TEST_F(LaterTest, DriverGoingAwayEndsTheTransferForItsWaiters) {
  Serve({"stall:/res/s.bin:1"});
  const std::string bytes = LaterFile("res/s.bin", 5000);
  // Built first and on the heap: the first transfer for a name becomes its driver, and the test
  // has to destroy it while the waiter lives on.
  auto driver = std::make_unique<resfw::WebOutTransfer>("res/s.bin");
  resfw::WebOutTransfer waiter("res/s.bin");
  EXPECT_FALSE(driver->isWaitLoadOut());
  EXPECT_TRUE(waiter.isWaitLoadOut());
  // The request must be on its way before the driver goes, so that a running transfer is what gets
  // abandoned.
  ASSERT_TRUE(RunUntil([&] { return !recorder->seen().empty(); }));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FALSE(driver->Poll());
  EXPECT_FALSE(waiter.Poll());
  driver.reset();
  // Nobody takes over the transfer; the waiter finishes at its next poll with an error, and the
  // file stays listed for a later attempt.
  EXPECT_TRUE(waiter.Poll());
  EXPECT_EQ(waiter.error(), "load out error res/s.bin");
  EXPECT_EQ(manager().transfersInProgress(), 0u);
  EXPECT_FALSE(std::filesystem::exists(SavePath("res/s.bin" + Crc(bytes))));
  EXPECT_TRUE(resfw::Versions::IsNeedDownload("res/s.bin"));  // still to fetch
}

TEST_F(LaterTest, OnDemandBundleLoadWaitsForItsFile) {
  kiln::BundleWriter w;
  w.Add("Assets/Late/hello.txt", kiln::AssetType::TextAsset, std::string_view("hello later"));
  ASSERT_FALSE(w.WriteFile((dir / "cdn" / "late.kiln3d").string()).has_value());
  std::ifstream in(dir / "cdn" / "late.kiln3d", std::ios::binary);
  // The bundle is read back from disk, because the listed length and CRC must be those of the
  // bytes the server will send.
  ListLater("late.kiln3d", {std::istreambuf_iterator<char>(in), {}});
  Serve();

  auto bundle = Assets::LoadBundle("late.kiln3d", true);
  ASSERT_TRUE(RunUntil([&] { return bundle->isDone(); }));
  EXPECT_EQ(bundle->error(), "");
  // The bundle was opened from the installed copy under the update path.
  EXPECT_EQ(bundle->name, Assets::updatePath() + "late.kiln3d");
  EXPECT_FALSE(resfw::Versions::IsNeedDownload("late.kiln3d"));
  auto text = Assets::LoadBundleAsset(bundle, "hello.txt", kiln::AssetType::TextAsset);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Count(PathsSeen(), "/late.kiln3d"), 1);
  Assets::UnloadBundle(bundle);
}

TEST_F(LaterTest, FrameRateBelowTheMinimumHoldsTheLoaderBack) {
  Serve();
  LaterFile("res/a.bin", 100);
  manager().Init(nullptr);
  manager().SetStopLoad(false);
  // 60 is below this minimum, so the loader stays idle although it is initialised and not stopped.
  Assets::registry().minOutFps = 1000;  // the manual clock runs at 60 frames per second
  WarmUp();
  RunUntil([] { return false; }, 120);
  EXPECT_TRUE(recorder->seen().empty());
  EXPECT_FALSE(manager().loading());
  // Lowering the minimum is enough to let it go on; it is neither initialised nor switched on
  // again.
  Assets::registry().minOutFps = 15;
  ASSERT_TRUE(RunUntil([] { return resfw::Versions::state().later.laterUpdateFileList.empty(); }));
  EXPECT_EQ(PathsSeen(), (std::vector<std::string>{"/res/a.bin"}));
}

TEST_F(LaterTest, PartialFileIsResumedAndUnsafeNamesAreNeverWritten) {
  Serve();
  const std::string bytes = LaterFile("res/part.bin", 9000, 5);
  // 4000 of 9000 bytes are on disk under the deferred partial name, so the request must start at
  // offset 4000.
  WriteFile(SavePath("res/part.bin" + Crc(bytes)), bytes.substr(0, 4000));
  resfw::VFile evil;
  // Joined to the update path, this name would land one directory above it, where the last check
  // looks.
  evil.name = "../evil.bin";
  evil.len = 4;
  resfw::Versions::state().later.laterUpdateFileList[evil.name] = evil;

  auto part = Assets::LoadOutQueue("res/part.bin", 1);
  auto bad = Assets::LoadOutQueue("../evil.bin", 1);
  ASSERT_TRUE(RunUntil([&] { return part->isDone() && bad->isDone(); }));
  EXPECT_EQ(part->error(), "");
  EXPECT_EQ(Data("res/part.bin"), bytes);
  EXPECT_EQ(recorder->RangesOf("/res/part.bin"), (std::vector<std::string>{"bytes=4000-"}));
  // The name is refused before a request object exists; the reason goes to the error log and the
  // request ends with this text.
  EXPECT_EQ(bad->error(), "load _requestInfo == null:../evil.bin");
  EXPECT_NE(
      std::find(errors.begin(), errors.end(), "LoadOut exception ../evil.bin , unsafe file name"),
      errors.end());
  EXPECT_FALSE(std::filesystem::exists(dir / "evil.bin"));
  part->UnloadNow();
  bad->UnloadNow();
}

}  // namespace
}  // namespace hearth::test
