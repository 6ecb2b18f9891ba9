/*
 * Checks the wording of a progress line and when it is written. Updates carry their own time in
 * seconds, so throttling is tested without waiting, and the output goes to a memory stream whose
 * whole text is compared, control sequences included.
 */
#include "hearth/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace hearth::cli {
namespace {

// What a ProgressLine wrote, through a memory stream.
struct Captured {
  // These two must stay declared before file: open_memstream gets their addresses, and members are
  // initialized in declaration order.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  // Closing comes first because the stream still uses the buffer; the buffer is then the caller's
  // to free.
  ~Captured() {
    if (file) std::fclose(file);
    std::free(data);
  }
  std::string Text() {
    // data and size are only up to date after a flush.
    std::fflush(file);
    return std::string(data, size);
  }
};

// Time left is the remaining bytes over the speed: (2048 - 0) / 1024 = 2 s. Zero speed gives "--".
TEST(ProgressLine, TextGivesBytesTotalSpeedAndTimeLeft) {
  EXPECT_EQ(ProgressLine::Text(0, 2048, 1024), "0.00B / 2.00KB  1.00KB/s  2 s left");
  EXPECT_EQ(ProgressLine::Text(1024, 2048, 0), "1.00KB / 2.00KB  0.00B/s  --");
  EXPECT_EQ(ProgressLine::Text(2048, 2048, 1024), "2.00KB / 2.00KB  1.00KB/s  done");
}

TEST(ProgressLine, ATerminalGetsOneRewrittenLineAPipeAPlainLineEveryFewSeconds) {
  struct Case {
    bool terminal;
    std::string expected;
  };
  const Case cases[] = {
      {true,
       "\r0.00B / 4.00KB  1.00KB/s  4 s left\033[K\r1.00KB / 4.00KB  1.00KB/s  3 s left\033[K"
       "\r4.00KB / 4.00KB  1.00KB/s  done\033[K\n"},
      {false, "0.00B / 4.00KB  1.00KB/s  4 s left\n4.00KB / 4.00KB  1.00KB/s  done\n"},
  };
  for (const Case& c : cases) {
    Captured out;
    ProgressLine line(out.file, c.terminal);
    line.Update(0, 0, 4096, 1024);
    line.Update(0.05, 512, 4096, 1024);   // too soon for either
    line.Update(1, 1024, 4096, 1024);     // a rewrite on a terminal, too soon for a pipe
    line.Update(1.01, 4096, 4096, 1024);  // the end is always shown
    line.Finish();
    EXPECT_EQ(out.Text(), c.expected) << c.terminal;
  }
}

TEST(ProgressLine, FinishShowsTheLastStateNotYetShownOnce) {
  Captured out;
  ProgressLine line(out.file, false);
  line.Update(0, 0, 4096, 1024);
  line.Update(1, 2048, 4096, 1024);  // too soon to show
  // Shows the held-back 2048 bytes, (4096 - 2048) / 1024 = 2 s left; the second call adds nothing.
  line.Finish();
  line.Finish();
  EXPECT_EQ(out.Text(),
            "0.00B / 4.00KB  1.00KB/s  4 s left\n2.00KB / 4.00KB  1.00KB/s  2 s left\n");
}

}  // namespace
}  // namespace hearth::cli
