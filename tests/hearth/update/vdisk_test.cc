#include "hearth/update/vdisk.h"

#include <gtest/gtest.h>

#include "hearth/update/hash_utility.h"
#include "hearth/update/vdisk_writer.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "test_support.h"

namespace {

using namespace hearth::resfw;

class VDiskTest : public hearth::test::UpdateTest {
 protected:
  // Writes a disk of (name, content) pairs at `name` and answers its header size.
  std::int64_t MakeDisk(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<VFile> entries;
    std::string data;
    for (auto& [n, content] : files) {
      entries.push_back(
          {n, static_cast<std::int64_t>(content.size()), HashUtility::GetCRC32Hash(content), 0});
      data += content;
    }
    std::string header = SerializeDiskHeader(entries);
    Write(name, header + data);
    return static_cast<std::int64_t>(header.size());
  }

  // The file contents of a disk read back through Load and the offsets.
  std::map<std::string, std::string> Contents(const std::string& name) {
    VDisk d;
    EXPECT_TRUE(d.Load(Path(name)));
    std::string all = Read(name);
    std::map<std::string, std::string> out;
    for (auto& f : d.files())
      out[f.name] = all.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.len));
    return out;
  }

  VFile Loose(const std::string& name, const std::string& content) {
    Write(name, content);
    return {name, static_cast<std::int64_t>(content.size()), HashUtility::GetCRC32Hash(content), 1};
  }
};

TEST_F(VDiskTest, LoadSetsOffsetsIdsAndLookup) {
  auto headerSize = MakeDisk("res", {{"a.kiln3d", "AAA"}, {"d/b.kiln3d", "BBBBB"}, {"c", ""}});
  VDisk disk;
  EXPECT_FALSE(disk.Exists());
  ASSERT_TRUE(disk.Load(Path("res")));
  EXPECT_EQ(disk.name, Path("res"));
  ASSERT_EQ(disk.files().size(), 3u);
  EXPECT_EQ(disk.files()[0].offset, headerSize);
  EXPECT_EQ(disk.files()[1].offset, headerSize + 3);
  EXPECT_EQ(disk.files()[2].offset, headerSize + 8);
  EXPECT_EQ(disk.files()[2].id, 2);
  ASSERT_NE(disk.GetFile("d/b.kiln3d", "ignored"), nullptr);
  EXPECT_EQ(disk.GetFile("d/b.kiln3d")->offset, headerSize + 3);
  EXPECT_EQ(disk.GetFile("nope"), nullptr);
  EXPECT_TRUE(disk.Exists());
  // A missing file answers false and keeps the entries.
  EXPECT_FALSE(disk.Load(Path("missing")));
  EXPECT_EQ(disk.files().size(), 3u);
  EXPECT_EQ(disk.name, Path("res"));
}

TEST_F(VDiskTest, UnsafeHeaderNamesAreSkippedWithTheirBytesSteppedOver) {
  auto headerSize = MakeDisk("res", {{"../evil", "XX"}, {"ok", "YYY"}, {"/abs", "Z"}});
  VDisk disk;
  ASSERT_TRUE(disk.Load(Path("res")));
  ASSERT_EQ(disk.files().size(), 1u);
  EXPECT_EQ(disk.files()[0].offset, headerSize + 2);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "unsafe file name skipped: \"../evil\" in " + Path("res"));
}

TEST_F(VDiskTest, MalformedDiskIsAnErrorAndKeepsTheOldEntries) {
  MakeDisk("res", {{"a", "AAA"}});
  VDisk disk;
  ASSERT_TRUE(disk.Load(Path("res")));
  std::string cut = Read("res");
  Write("bad", cut.substr(0, cut.size() - 1));  // data shorter than the header says
  EXPECT_THROW((void)disk.Load(Path("bad")), FormatError);
  Write("bad2", std::string("\xff\xff\xff\x7f", 4));
  EXPECT_THROW((void)disk.Load(Path("bad2")), FormatError);
  EXPECT_EQ(disk.files().size(), 1u);
  EXPECT_EQ(disk.name, Path("res"));
}

TEST_F(VDiskTest, UpdateMergesKeptEntriesAndDownloadsAndDeletesLooseFiles) {
  MakeDisk("res", {{"keep", "K1"}, {"drop", "D"}, {"new", "OLD"}, {"sub/keep2", "K22"}});
  VDisk disk;
  ASSERT_TRUE(disk.Load(Path("res")));
  std::vector<VFile> saveFiles;
  for (auto& f : disk.files())
    if (f.name != "drop") saveFiles.push_back(f);
  std::vector<VFile> newFiles = {Loose("new", "NEWER"), Loose("sub/fresh", "F")};
  disk.Update(Path("res"), newFiles, saveFiles);
  EXPECT_EQ(Contents("res"),
            (std::map<std::string, std::string>{
                {"keep", "K1"}, {"new", "NEWER"}, {"sub/fresh", "F"}, {"sub/keep2", "K22"}}));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"res"}));
  // The header lists the downloads first, then what was kept, in order.
  VDisk back;
  ASSERT_TRUE(back.Load(Path("res")));
  std::vector<std::string> order;
  for (auto& f : back.files()) order.push_back(f.name);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "sub/fresh", "keep", "sub/keep2"}));
  EXPECT_EQ(back.GetFile("new")->updateType, 1);
}

// The rebuilt file byte for byte: the header of the downloads then the kept entries, and each
// entry's bytes in that order. Kept entries that lie back to back in the old disk are copied
// as one range; the list below breaks such runs (a replaced entry, an out-of-order pair) and
// holds an entry larger than one copy piece.
TEST_F(VDiskTest, UpdateWritesTheHeaderAndEveryEntrysBytesInListOrder) {
  std::string big(static_cast<std::size_t>(DiskWriter::kPiece) + 3, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 4099);
  const std::vector<std::pair<std::string, std::string>> old = {
      {"a", "AAA"}, {"b", big}, {"c", "CCCCC"}, {"d", "DDDDDD"}, {"e", "EEEEEEE"}, {"f", "F"}};
  MakeDisk("res", old);
  VDisk disk;
  ASSERT_TRUE(disk.Load(Path("res")));
  auto entry = [&](const std::string& n) { return *disk.GetFile(n); };
  const std::vector<VFile> saveFiles = {entry("a"), entry("b"), entry("c"),
                                        entry("e"), entry("d"), entry("f")};
  const std::vector<VFile> newFiles = {Loose("c", "new c"), Loose("g/h", "added")};
  disk.Update(Path("res"), newFiles, saveFiles);

  std::vector<VFile> header = newFiles;
  std::string data = "new c" + std::string("added");
  for (const auto& n : {"a", "b", "e", "d", "f"}) {
    header.push_back(entry(n));
    for (auto& [name, content] : old)
      if (name == n) data += content;
  }
  EXPECT_TRUE(Read("res") == SerializeDiskHeader(header) + data);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"res"}));
}

TEST_F(VDiskTest, UpdateWithNothingKeptHoldsExactlyTheDownloadsAndNeedsNoOldDisk) {
  std::vector<VFile> newFiles = {Loose("a", "1"), Loose("b", "22")};
  VDisk disk;
  disk.Update(Path("res"), newFiles, {});
  EXPECT_EQ(Contents("res"), (std::map<std::string, std::string>{{"a", "1"}, {"b", "22"}}));
}

// A failure while the new disk is written (here: a loose file that is gone or has the wrong
// length) leaves the old disk byte for byte, keeps every loose file and no temporary file.
TEST_F(VDiskTest, FailedUpdateLeavesTheOldDiskAndTheDownloads) {
  MakeDisk("res", {{"keep", "K1"}});
  const std::string before = Read("res");
  VDisk disk;
  ASSERT_TRUE(disk.Load(Path("res")));
  VFile good = Loose("good", "GOOD");
  VFile gone{"gone", 4, "00000000", 1};
  EXPECT_THROW(disk.Update(Path("res"), {good, gone}, disk.files()), std::runtime_error);
  VFile wrong = Loose("wrong", "abc");
  wrong.len = 5;
  EXPECT_THROW(disk.Update(Path("res"), {good, wrong}, disk.files()), std::runtime_error);
  EXPECT_EQ(Read("res"), before);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"good", "res", "wrong"}));
  // Kept entries need the old disk.
  std::filesystem::remove(Path("res"));
  EXPECT_THROW(disk.Update(Path("res"), {good}, disk.files()), std::runtime_error);
  EXPECT_TRUE(Exists("good"));
}

TEST_F(VDiskTest, UpdateNeverReadsOrWritesOutsideItsDirectory) {
  Write("outside", "SECRET");
  std::filesystem::create_directories(dir / "d");
  VFile evil{"../outside", 6, "00000000", 1};
  VFile ok{"ok", 2, "00000000", 1};
  Write("d/ok", "OK");
  VDisk disk;
  disk.Update(Path("d/res"), {evil, ok}, {});
  EXPECT_EQ(Contents("d/res"), (std::map<std::string, std::string>{{"ok", "OK"}}));
  EXPECT_EQ(Read("outside"), "SECRET");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(VDiskTest, SaveRewritesFromLooseFilesAndAddFileUsesUpdateTypes) {
  Write("a", "AA");
  Write("b", "B");
  VDisk disk;
  disk.name = Path("res");
  Versions::state().lists.updateTypeList["a"] = 2;
  disk.AddFile("a", 2, "x");
  disk.AddFile(VFile{"b", 1, "y", 3});
  EXPECT_THROW(disk.AddFile("missing", 1, "z"), std::out_of_range);
  disk.Save();
  EXPECT_TRUE(Exists("a"));
  EXPECT_EQ(Contents("res"), (std::map<std::string, std::string>{{"a", "AA"}, {"b", "B"}}));
  VDisk back;
  ASSERT_TRUE(back.Load(Path("res")));
  EXPECT_EQ(back.GetFile("a")->updateType, 2);
  EXPECT_EQ(back.GetFile("b")->offset, disk.GetFile("b")->offset);
  disk.Clear();
  EXPECT_FALSE(disk.Exists());
}

}  // namespace
