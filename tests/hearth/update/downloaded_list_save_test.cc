/*
 * Saves the list of downloaded names in slices and checks that the old list stays in place until
 * the commit. A save is built from the names in the state of Versions and the list's path, and
 * WriteSome is called until it answers true. Then Commit finishes on the calling thread, or
 * StartCommit hands the work to a worker, which is polled with keepWaiting and ended with
 * FinishCommit.
 */
#include "hearth/update/downloaded_list_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "hearth/update/versions.h"
#include "test_support.h"

namespace hearth::test {
namespace {

using resfw::DownloadedListSave;
using resfw::Versions;

class DownloadedListSaveTest : public UpdateTest {
 protected:
  DownloadedListSaveTest() {
    Versions::state().config.updatePath = Root();
    Write("downloaded", kOld);
  }
  void List(int n) {
    // Counting from 1000 gives every name four digits, so text order is number order; f10 would
    // sort before f2.
    for (int i = 0; i < n; ++i) Versions::state().downloaded.names["f" + std::to_string(1000 + i)];
  }
  static std::string Expected(int n) {
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < n; ++i) text += "f" + std::to_string(1000 + i) + "\n";
    return text;
  }
  static constexpr std::string_view kOld =
      "\xEF\xBB\xBF"
      "old\n";
};

TEST_F(DownloadedListSaveTest, SlicesWriteEveryNameOnceAndReplaceTheListOnlyAtTheEnd) {
  struct Case {
    int names;
    std::size_t perSlice;
    int slices;  // WriteSome calls until it answers true
  };
  // The call that writes the last name already answers true: 3 names by 3 take one call, 4 take
  // two and 10 take four. An empty list still takes one.
  for (const Case c : {Case{0, 3, 1}, Case{1, 3, 1}, Case{3, 3, 1}, Case{4, 3, 2}, Case{10, 3, 4},
                       Case{10, 1, 10}}) {
    SCOPED_TRACE(std::to_string(c.names) + " names by " + std::to_string(c.perSlice));
    Write("downloaded", kOld);
    Versions::state().downloaded.names.clear();
    List(c.names);
    DownloadedListSave save(Versions::state().downloaded, Versions::DownloadedListPath());
    int slices = 1;
    while (!save.WriteSome(c.perSlice)) {
      ++slices;
      EXPECT_EQ(Read("downloaded"), kOld);
    }
    EXPECT_EQ(slices, c.slices);
    // All names are written by now, yet the old list stands until Commit.
    EXPECT_EQ(Read("downloaded"), kOld);
    save.Commit();
    EXPECT_EQ(Read("downloaded"), Expected(c.names));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"downloaded"}));
  }
}

TEST_F(DownloadedListSaveTest, CommitOnTheWorkerIsAwaitedAndAnUnfinishedSaveLeavesTheOldList) {
  List(7);
  {
    // Destroyed at the end of the block with 2 of 7 names written, which has to remove its
    // temporary file.
    DownloadedListSave save(Versions::state().downloaded, Versions::DownloadedListPath());
    (void)save.WriteSome(2);
  }
  EXPECT_EQ(Read("downloaded"), kOld);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"downloaded"})) << "no temporary file is left";

  DownloadedListSave save(Versions::state().downloaded, Versions::DownloadedListPath());
  (void)save.WriteSome(2);
  save.StartCommit();  // writes the rest first
  while (save.keepWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  save.FinishCommit();
  EXPECT_EQ(Read("downloaded"), Expected(7));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"downloaded"}));
}

TEST_F(DownloadedListSaveTest, AFailedFlushComesBackFromFinishCommit) {
  List(2);
  DownloadedListSave save(Versions::state().downloaded, Versions::DownloadedListPath());
  // The rename cannot replace a directory: the worker's failure must reach the caller.
  std::filesystem::remove(dir / "downloaded");
  std::filesystem::create_directories(dir / "downloaded" / "x");
  // The failure happens on the worker, so it is kept until FinishCommit and not thrown here.
  save.StartCommit();
  // Called without polling keepWaiting first, so it has to wait for the worker itself.
  EXPECT_THROW(save.FinishCommit(), std::system_error);
}

}  // namespace
}  // namespace hearth::test
