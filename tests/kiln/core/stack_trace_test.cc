/*
 * Checks which log messages carry a stack trace and how a captured trace reads. The first test
 * collects messages through a callback; the second, built only when libbacktrace is available,
 * captures from a known function and checks the top frame.
 */
#include "kiln/core/stack_trace.h"

#include <gtest/gtest.h>

#include "kiln/core/log.h"

namespace kiln {
namespace {

TEST(StackTrace, LogAttachesCallerStackOnlyForChosenTypes) {
  Log log;
  log.SetStderr(false);
  std::vector<std::pair<LogType, std::string>> seen;
  auto sub = log.OnMessage([&](std::string_view, std::string_view trace, LogType type) {
    seen.emplace_back(type, std::string(trace));
  });
  log.SetCaptureStackTrace(LogType::Error, true);
  log.Error("with");
  log.Warning("without");
  log.Exception("given", "at given");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second.rfind("  at ", 0), 0u) << seen[0].second;
  EXPECT_NE(seen[0].second.find('\n'), std::string::npos) << "several frames";
  EXPECT_EQ(seen[1].second, "");
  EXPECT_EQ(seen[2].second, "at given");
  EXPECT_EQ(CaptureStackTrace(0, 0), "");
}

#if HEARTH_HAVE_LIBBACKTRACE
// A function of its own, so the trace must name it and this file.
[[gnu::noinline]] std::string TraceFromHere() {
  return CaptureStackTrace();
}

TEST(StackTrace, FramesNameTheFunctionFileAndLine) {
  const std::string trace = TraceFromHere();
  // The expected prefix holds the source line of the capture call, so adding or removing lines
  // above TraceFromHere's return means changing this number too.
  EXPECT_TRUE(trace.starts_with("  at TraceFromHere (tests/kiln/core/stack_trace_test.cc:32)\n"))
      << trace;
  EXPECT_EQ(trace.find("/usr/include/"), std::string::npos) << trace;
}
#endif

}  // namespace
}  // namespace kiln
