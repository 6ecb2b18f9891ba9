/*
 * Checks the file of downloaded names, which holds one name to a line. Load reads it in place of
 * the names in memory, Add gathers new names, and Append writes them out once enough have gathered
 * or when it is forced. IsUsable judges a file without a list being loaded.
 */
#include "hearth/update/downloaded_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace hearth::test {
namespace {

using resfw::DownloadedList;

// Append puts this mark at the head of a new file, and Load has to strip it, or the first name
// would not match.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

class DownloadedListTest : public UpdateTest {
 protected:
  std::filesystem::path File() const { return dir / "downloaded"; }
  DownloadedList list;
};

TEST_F(DownloadedListTest, LoadCreatesAMissingFileAndReadsAnExistingOneInPlaceOfTheNames) {
  list.names["kept"] = true;
  EXPECT_TRUE(list.Load(File()));
  EXPECT_TRUE(list.isDownloadedInit);
  EXPECT_EQ(Read("downloaded"), "");
  EXPECT_TRUE(list.contains("kept"));  // nothing was read to replace them

  Write("downloaded", std::string(kBom) + "a\r\nb/c\n\n");
  EXPECT_TRUE(list.Load(File()));
  // The carriage return is cut off, the blank line gives no name, and "kept" is gone, which leaves
  // two.
  EXPECT_EQ(list.names.size(), 2u);
  EXPECT_TRUE(list.contains("a"));
  EXPECT_TRUE(list.contains("b/c"));

  // A file that cannot be created is an error, and the list still counts as read.
  DownloadedList other;
  // The parent folder does not exist, and Load does not create it.
  EXPECT_FALSE(other.Load(dir / "missing" / "downloaded"));
  EXPECT_TRUE(other.isDownloadedInit);
}

TEST_F(DownloadedListTest, AppendWaitsForAThresholdOrForce) {
  list.saveDownloadNum = 3;
  list.saveDownloadLen = 100;
  list.Add("a", 10);
  list.Add("b", 10);
  EXPECT_TRUE(list.Append(File(), false));
  EXPECT_FALSE(std::filesystem::exists(File()));  // two names, 20 bytes: below both
  EXPECT_TRUE(list.Append(File(), true));
  EXPECT_EQ(Read("downloaded"), std::string(kBom) + "a\nb\n");
  EXPECT_TRUE(list.tempDownloadList.empty());
  // The byte count starts again from zero after a write, so written names do not count towards the
  // next threshold.
  EXPECT_EQ(list.saveDownloadLenTotal, 0);

  list.Add("big", 100);  // the byte threshold alone
  // One name is below the count of 3, but 100 bytes meet the limit of 100: reaching it is enough.
  EXPECT_TRUE(list.Append(File(), false));
  EXPECT_EQ(Read("downloaded"), std::string(kBom) + "a\nb\nbig\n");
  EXPECT_TRUE(list.contains("big"));
}

TEST_F(DownloadedListTest, NamesThatCannotBeWrittenWaitForTheNextAppend) {
  const auto file = dir / "later" / "downloaded";
  list.Add("a", 1);
  EXPECT_FALSE(list.Append(file, true));
  // A failed write keeps the name pending, even when forced, so the next Append writes both names
  // in the order they were added.
  EXPECT_EQ(list.tempDownloadList.size(), 1u);
  list.Add("b", 1);
  std::filesystem::create_directories(dir / "later");
  EXPECT_TRUE(list.Append(file, true));
  EXPECT_EQ(Read("later/downloaded"), std::string(kBom) + "a\nb\n");
}

TEST_F(DownloadedListTest, UsableOnlyWhenEveryLineIsAFileName) {
  EXPECT_FALSE(DownloadedList::IsUsable(File()));  // gone
  // An empty file is usable though a missing one is not. One bad line spoils the whole file: a
  // path that climbs out, an absolute path or a control character. The last text gives its length
  // of 6, as it would otherwise end at the nul.
  const struct {
    std::string text;
    bool usable;
  } cases[] = {
      {"", true},
      {std::string(kBom) + "a\nd/e.kiln3d\n", true},
      {"a\n../up\n", false},
      {"/abs\n", false},
      {"tab\there\n", false},
      {std::string("nul\0x\n", 6), false},
  };
  for (const auto& c : cases) {
    Write("downloaded", c.text);
    EXPECT_EQ(DownloadedList::IsUsable(File()), c.usable) << c.text;
  }
}

}  // namespace
}  // namespace hearth::test
