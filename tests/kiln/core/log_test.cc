/*
 * Tests the log's outputs (stderr, listeners and a file) and the Weak pointer, which turns null
 * when its object is deleted. The log tests subscribe a listener and count or copy what it
 * receives; a listener stays connected as long as its Subscription is held.
 */
#include "kiln/core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiln/core/weak.h"

namespace kiln {
namespace {

// Holds copies, because the listener receives string views that may not outlive the call.
struct Seen {
  std::string text, trace;
  LogType type;
};

TEST(Log, StderrShowsOnlyEntriesAsSevereAsItsLevelWhileListenersGetAll) {
  struct Case {
    LogType level;
    std::string shown;
  };
  const Case cases[] = {
      {LogType::Log, "[Log] i\n[Warning] w\n[Error] e\n[Exception] x\n"},
      {LogType::Warning, "[Warning] w\n[Error] e\n[Exception] x\n"},
      {LogType::Error, "[Error] e\n[Exception] x\n"},
  };
  for (const Case& c : cases) {
    Log log;
    log.SetStderrLevel(c.level);
    // Counts all four entries whatever the level, since the level filters stderr alone.
    int heard = 0;
    auto sub = log.OnMessage([&](std::string_view, std::string_view, LogType) { ++heard; });
    // Capturing starts before the first entry and ends when the text is fetched, so each case sees
    // only its own output.
    testing::internal::CaptureStderr();
    log.Info("i");
    log.Warning("w");
    log.Error("e");
    log.Exception("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    EXPECT_EQ(heard, 4);
  }
}

TEST(Log, DispatchesTextTraceAndTypeToListeners) {
  Log log;
  log.SetStderr(false);
  std::vector<Seen> seen;
  auto sub = log.OnMessage([&](std::string_view t, std::string_view s, LogType k) {
    seen.push_back({std::string(t), std::string(s), k});
  });
  log.Info("a");
  log.Warning("b");
  log.Error("c");
  log.Exception("d", "at x");
  log.Assert("e");
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].type, LogType::Log);
  EXPECT_EQ(seen[1].type, LogType::Warning);
  EXPECT_EQ(seen[2].type, LogType::Error);
  EXPECT_EQ(seen[3].text, "d");
  EXPECT_EQ(seen[3].trace, "at x");
  EXPECT_EQ(seen[4].type, LogType::Assert);
}

TEST(Log, ListenerCanUnsubscribeItselfAndDroppedSubscriptionStopsDelivery) {
  Log log;
  log.SetStderr(false);
  int first = 0, second = 0;
  // Declared before it is assigned so that the listener can capture it and drop its own
  // subscription while the entry is being delivered.
  Log::Subscription a;
  a = log.OnMessage([&](auto, auto, auto) {
    ++first;
    a.Reset();
  });
  {
    auto b = log.OnMessage([&](auto, auto, auto) { ++second; });
    log.Info("one");
  }
  // Neither listener hears this: a reset itself during the first entry, and b ended with its
  // scope.
  log.Info("two");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(Log, FileOutputAppendsEveryLineAndDisabledLogWritesNothing) {
  auto path = std::filesystem::temp_directory_path() / "kiln_log_test.txt";
  // The file is appended to, so leftovers from an earlier run would break the exact comparison.
  std::filesystem::remove(path);
  Log log;
  log.SetStderr(false);
  ASSERT_TRUE(log.OpenFile(path.string()));
  log.Error("broken");
  // Disabling silences the open file too, which is why "hidden" is missing from it.
  log.SetEnabled(false);
  log.Info("hidden");
  // Closed before reading so that buffered text has reached the file.
  log.CloseFile();
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "[Error] broken\n");
  std::filesystem::remove(path);
}

struct Thing : Object {};

TEST(Weak, AnswersNullAfterDestructionOrDeletion) {
  auto* t = new Thing;
  Weak<Thing> w(t);
  // Made from w and converted to the base type, yet it must notice the deletion as well.
  Weak<Object> base = w;
  EXPECT_EQ(w.get(), t);
  delete t;
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(base.get(), nullptr);
}

}  // namespace
}  // namespace kiln
