#include "hearth/update/later_update_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearth/update/versions.h"
#include "test_support.h"

namespace hearth::test {
namespace {

using resfw::LaterUpdateManager;

// The background loader against a scripted registry: every queued file is recorded and
// finished by the test, on a clock the test sets.
class LaterQueueTest : public UpdateTest {
 protected:
  LaterQueueTest() {
    resfw::LaterUpdateHost host;
    host.loadOutQueue = [this](const std::string& name, std::int32_t priority,
                               std::function<void(const std::string&)> done) {
      started.push_back(name);
      priorities.push_back(priority);
      pending = std::move(done);
    };
    host.frameRateLow = [this] { return lowFps; };
    host.realtime = [this] { return now; };
    m().SetHost(std::move(host));
  }
  static LaterUpdateManager& m() { return LaterUpdateManager::Instance(); }

  void List(const std::vector<std::string>& names) {
    for (auto& n : names) resfw::Versions::state().later.laterUpdateFileList[n] = {};
  }
  void Start() {
    m().Init([this] { ++finished; });
    m().SetStopLoad(false);
  }
  // Ends the file in flight; a success takes it off the deferred list as the install would.
  void Finish(bool ok) {
    ASSERT_TRUE(pending);
    auto done = std::move(pending);
    pending = nullptr;
    if (ok) resfw::Versions::state().later.laterUpdateFileList.erase(started.back());
    done(ok ? "" : "HTTP/1.1 500 Internal Server Error");
  }
  // Ticks until a file starts (or `limit` ticks); answers it, or "" when none started.
  std::string NextStarted(int limit = 20) {
    const std::size_t before = started.size();
    for (int i = 0; i < limit && started.size() == before; ++i) m().OnUpdate();
    return started.size() > before ? started.back() : "";
  }

  std::vector<std::string> started;
  std::vector<std::int32_t> priorities;
  std::function<void(const std::string&)> pending;
  bool lowFps = false;
  double now = 100;
  int finished = 0;
};

TEST_F(LaterQueueTest, StartsPausedAndFetchesOneFileAtATimeInListOrder) {
  m().SetIntervalTime(0);
  List({"b", "a", "c"});
  m().Init([this] { ++finished; });
  EXPECT_TRUE(m().StopLoad());
  m().OnUpdate();
  EXPECT_TRUE(started.empty());

  m().SetStopLoad(false);
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    order.push_back(NextStarted());
    m().OnUpdate();  // nothing starts while a file is in flight
    EXPECT_EQ(started.size(), order.size());
    EXPECT_TRUE(m().loading());
    Finish(true);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(priorities, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(finished, 0);
  m().OnUpdate();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(m().StopLoad());
  m().OnUpdate();
  EXPECT_EQ(finished, 1);  // paused until the scripts start it again
  m().SetStopLoad(false);
  m().OnUpdate();
  EXPECT_EQ(finished, 2);
}

TEST_F(LaterQueueTest, FailedFilesMoveThroughTheRetryQueuesByPattern) {
  m().SetIntervalTime(0);
  List({"a", "b", "c", "d", "e"});
  Start();
  ASSERT_EQ(NextStarted(), "a");  // slot 0: first queue
  Finish(false);
  EXPECT_EQ(m().queue(1), (std::deque<std::string>{"a"}));
  ASSERT_EQ(NextStarted(), "b");  // slot 1: first queue
  Finish(true);
  ASSERT_EQ(NextStarted(), "a");  // slot 2: second queue
  Finish(false);
  EXPECT_TRUE(m().queue(1).empty());
  EXPECT_EQ(m().queue(2), (std::deque<std::string>{"a"}));
  // Slots 3..7 visit the first queue and the empty second one; slot 8 the third queue.
  ASSERT_EQ(NextStarted(), "c");
  Finish(true);
  ASSERT_EQ(NextStarted(), "d");
  Finish(true);
  ASSERT_EQ(NextStarted(), "e");  // slot 5 (second queue) was empty: slot 6
  Finish(true);
  ASSERT_EQ(NextStarted(), "a");  // slot 8: third queue
  EXPECT_EQ(m().patternIndex(), 9u);
  Finish(false);  // a failure from the third queue stays in the third queue
  EXPECT_EQ(m().queue(2), (std::deque<std::string>{"a"}));
  ASSERT_EQ(NextStarted(), "a");
  Finish(true);
  m().OnUpdate();
  EXPECT_EQ(finished, 1);
}

TEST_F(LaterQueueTest, NineFailuresSwitchToFailureModeUntilASuccess) {
  m().SetIntervalTime(0);
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(10 + i));
  List(names);
  Start();
  for (int i = 0; i < 9; ++i) {
    ASSERT_FALSE(NextStarted().empty());
    EXPECT_TRUE(m().isNormalMode());
    Finish(false);
  }
  EXPECT_EQ(m().failedTimes(), 9);
  EXPECT_FALSE(m().isNormalMode());
  EXPECT_EQ(m().patternIndex(), 0u);
  // Failure mode retries failed files only: untried names stay in the first queue.
  const std::size_t untried = m().queue(0).size();
  for (int i = 0; i < 4; ++i) {
    const std::string name = NextStarted();
    EXPECT_LT(name, "f19");  // one of the nine that failed
    Finish(false);
  }
  EXPECT_EQ(m().queue(0).size(), untried);
  ASSERT_FALSE(NextStarted().empty());
  Finish(true);
  EXPECT_TRUE(m().isNormalMode());
  EXPECT_EQ(m().patternIndex(), 0u);
  EXPECT_EQ(m().failedTimes(), 0);
  EXPECT_EQ(NextStarted(), "f16");  // the pattern restarted at a first-queue slot
}

TEST_F(LaterQueueTest, SkipsFilesFetchedMeanwhileAndRespectsPauseIntervalAndFrameRate) {
  List({"a", "b", "c"});
  Start();
  resfw::Versions::state().later.laterUpdateFileList.erase("a");  // fetched on demand meanwhile
  lowFps = true;
  for (int i = 0; i < 10; ++i) m().OnUpdate();
  EXPECT_TRUE(started.empty());
  lowFps = false;
  ASSERT_EQ(NextStarted(), "b");
  m().SetStopLoad(true);  // the file in flight still finishes
  Finish(true);
  EXPECT_FALSE(m().loading());
  m().SetStopLoad(false);
  now += 2.9;
  for (int i = 0; i < 10; ++i) m().OnUpdate();
  EXPECT_EQ(started.size(), 1u);  // within the 3 s interval
  now += 0.2;
  EXPECT_EQ(NextStarted(), "c");
  m().SetIntervalTime(0);
  Finish(false);
  EXPECT_EQ(NextStarted(), "c");  // no interval: the retry starts at once
}

TEST_F(LaterQueueTest, ReportsProgressOverTheWholeListAfterEachFileItGetsDone) {
  m().SetIntervalTime(0);
  auto& later = resfw::Versions::state().later.laterUpdateFileList;
  for (auto [name, len] : {std::pair{"a", 100}, {"b", 300}, {"c", 600}}) later[name].len = len;
  struct Report {
    std::int64_t position, size;
    float speed;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;
  m().Init([this] { ++finished; },
           [&](std::int64_t p, std::int64_t s, float v) {
             reports.push_back({p, s, v});
           });
  m().SetStopLoad(false);
  later.erase("a");  // fetched on demand: done, but not by this loader's transfers

  ASSERT_EQ(NextStarted(), "b");
  now += 2;
  Finish(true);
  ASSERT_EQ(NextStarted(), "c");
  now += 5;
  Finish(false);  // a failure reports nothing
  ASSERT_EQ(NextStarted(), "c");
  now += 1;
  Finish(true);
  m().OnUpdate();

  EXPECT_EQ(reports,
            (std::vector<Report>{{100, 1000, 0}, {400, 1000, 150}, {1000, 1000, 900 / 3.0f}}));
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace hearth::test
