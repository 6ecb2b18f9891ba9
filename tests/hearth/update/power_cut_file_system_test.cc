// The power-cut model itself: what a cut keeps and what it drops, for the moves the update
// path makes. A model that kept too much would let the power-cut test pass on unflushed files.

#include "power_cut_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "scratch_dir.h"
#include "version_tree.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using tree::Read;
using tree::Write;

void WriteThrough(PowerCutFileSystem& files, const fs::path& p, const std::string& text,
                  bool flush) {
  const int fd = files.OpenForWrite(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(files.Write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (flush) {
    EXPECT_FALSE(files.Flush(fd));
  }
  ::close(fd);
}

TEST(PowerCutFileSystemTest, OnlyFlushedBytesInFlushedDirectoriesSurvive) {
  const fs::path dir = scratch::FreshDirectory("hearth_pcfs_");
  struct Case {
    const char* what;
    std::function<void(PowerCutFileSystem&, const fs::path&)> act;
    std::string expected;  // "old" file's content after the cut
  };
  const Case cases[] = {
      {"overwritten in place, not flushed",
       [](auto& f, auto& d) { WriteThrough(f, d / "old", "new", false); }, "old"},
      {"overwritten in place and flushed",
       [](auto& f, auto& d) { WriteThrough(f, d / "old", "new", true); }, "new"},
      {"renamed over, directory not flushed",
       [](auto& f, auto& d) {
         WriteThrough(f, d / "tmp", "new", true);
         EXPECT_FALSE(f.Rename(d / "tmp", d / "old"));
       },
       "old"},
      {"renamed over unflushed bytes, directory flushed",
       [](auto& f, auto& d) {
         WriteThrough(f, d / "tmp", "new", false);
         EXPECT_FALSE(f.Rename(d / "tmp", d / "old"));
         EXPECT_FALSE(f.FlushDirectory(d));
       },
       ""},
      {"flushed, renamed over, directory flushed",
       [](auto& f, auto& d) {
         WriteThrough(f, d / "tmp", "new", true);
         EXPECT_FALSE(f.Rename(d / "tmp", d / "old"));
         EXPECT_FALSE(f.FlushDirectory(d));
       },
       "new"},
      {"removed, directory not flushed",
       [](auto& f, auto& d) { EXPECT_FALSE(f.Remove(d / "old")); }, "old"},
      {"removed, directory flushed",
       [](auto& f, auto& d) {
         EXPECT_FALSE(f.Remove(d / "old"));
         EXPECT_FALSE(f.FlushDirectory(d));
       },
       "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "t");
    Write(dir / "t" / "old", "old");
    PowerCutFileSystem files(dir / "t");
    c.act(files, dir / "t");
    files.CutAt(files.operations());
    // Refused after the cut, and changing nothing that survives.
    EXPECT_TRUE(files.FlushDirectory(dir / "t"));
    EXPECT_TRUE(files.cut());
    files.Restore();
    EXPECT_EQ(Read(dir / "t" / "old"), c.expected);
    // A file created after the last directory flush is gone whatever its bytes.
    EXPECT_FALSE(fs::exists(dir / "t" / "tmp"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hearth::test
