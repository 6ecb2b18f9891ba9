/*
 * Checks how names under the update path are answered from directory reads: whether a name may be
 * there, and how large a file is. The fixture builds a tree with a small, an empty and an overlong
 * directory, and each test asks a fresh UpdatePathListing about names relative to the root. The
 * answer of MayHold is one-sided: false means absent, true means that a stat has to tell. One
 * listing serves a whole test, because what it has read carries over from question to question.
 */
#include "hearth/update/prepare_downloads_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using resfw::UpdatePathListing;

class ListingTest : public ::testing::Test {
 protected:
  ListingTest() {
    // The process id keeps runs at the same time apart; the removal below clears what an earlier
    // process with the same id may have left.
    root = fs::temp_directory_path() / ("hearth_listing_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "small");
    fs::create_directories(root / "big");
    fs::create_directories(root / "empty");
    std::ofstream(root / "top.kiln3d");
    std::ofstream(root / "small/a.kiln3d");
    // The bound is inclusive, so the directory gets kMaxListed + 1 files, one past the limit.
    for (std::size_t i = 0; i <= UpdatePathListing::kMaxListed; ++i)
      std::ofstream(root / "big" / ("file_" + std::to_string(i)));
  }
  ~ListingTest() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ListingTest, AnswersAbsentOnlyWhereTheDirectoryWasReadWhole) {
  UpdatePathListing listing(root.string() + "/");
  struct Case {
    const char* name;
    bool mayHold;
  };
  for (const Case c : {
           Case{"top.kiln3d", true}, Case{"other.kiln3d", false}, Case{"small/a.kiln3d", true},
           Case{"small/b.kiln3d", false}, Case{"empty/a.kiln3d", false},
           Case{"missing/deeper/a.kiln3d", false},
           Case{"top.kiln3d/a", false},  // a file where a directory would be
           Case{"big/file_3", true},
           Case{"big/not_there", true},  // too large to list: the stat decides
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing.MayHold(c.name), c.mayHold);
  }
}

TEST_F(ListingTest, ReadsEachDirectoryOnceAndCountsTheWork) {
  UpdatePathListing listing(root.string() + "/");
  (void)listing.MayHold("small/a.kiln3d");
  const std::size_t once = listing.cost();
  // With a cost of zero the comparison below would pass without showing anything.
  EXPECT_GT(once, 0u);
  (void)listing.MayHold("small/b.kiln3d");
  EXPECT_EQ(listing.cost(), once);
  // Taken when the directory is first read: later files are not seen.
  std::ofstream(root / "small/late.kiln3d");
  EXPECT_FALSE(listing.MayHold("small/late.kiln3d"));
  listing.AddCost(5);
  EXPECT_EQ(listing.cost(), once + 5);
}

TEST_F(ListingTest, FileSizeOfRegularFilesOnly) {
  std::ofstream(root / "small/five") << "12345";
  // Refills a file of the overlong directory: its size must be answered although the directory is
  // too large to list.
  std::ofstream(root / "big/file_7") << "1234567";
  fs::create_directory_symlink(root / "small", root / "linked");
  fs::create_symlink(root / "small/five", root / "small/to_five");
  UpdatePathListing listing(root.string() + "/");
  struct Case {
    const char* name;
    // Without a value there is no regular file; an empty file has the size 0, as top.kiln3d shows.
    std::optional<std::uint64_t> size;
  };
  for (const Case c : {
           Case{"small/five", 5},
           Case{"big/file_7", 7},
           Case{"top.kiln3d", 0},
           Case{"small/to_five", 5},  // links are followed, as a stat does
           Case{"linked/five", 5},
           Case{"small/missing", std::nullopt},
           Case{"missing/deeper/a", std::nullopt},
           Case{"small", std::nullopt},  // a directory is no file
           Case{"top.kiln3d/a", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing.FileSize(c.name), c.size);
  }
}

TEST_F(ListingTest, FileSizeBeyondTheOpenDirectoriesStillAnswers) {
  // Three directories more than kMaxOpen, so one listing passes the limit. File i holds i bytes,
  // so an answer taken from the wrong directory shows as a wrong number.
  for (std::size_t i = 0; i < UpdatePathListing::kMaxOpen + 3; ++i) {
    fs::create_directories(root / "many" / std::to_string(i));
    std::ofstream(root / "many" / std::to_string(i) / "f") << std::string(i, 'x');
  }
  UpdatePathListing listing(root.string() + "/");
  for (std::size_t i = 0; i < UpdatePathListing::kMaxOpen + 3; ++i)
    EXPECT_EQ(listing.FileSize("many/" + std::to_string(i) + "/f"), i) << i;
}

}  // namespace
}  // namespace hearth::test
