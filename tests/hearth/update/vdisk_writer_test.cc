#include "hearth/update/vdisk_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "test_support.h"

namespace {

using namespace hearth::resfw;
namespace fs = std::filesystem;

class DiskWriterTest : public hearth::test::UpdateTest {};

TEST_F(DiskWriterTest, CommitReplacesTheTargetAndAFailureLeavesIt) {
  Write("disk", "old disk");
  Write("src", "0123456789");
  {
    DiskWriter out(Path("disk"));
    out.Write("head:");
    out.Append(ReadOnlyFile(Path("src")), 2, 5);
    EXPECT_EQ(out.written(), 10);
    // A source shorter than the range asked for is an error, not a short disk.
    EXPECT_THROW(out.Append(ReadOnlyFile(Path("src")), 8, 5), std::system_error);
  }
  EXPECT_EQ(Read("disk"), "old disk");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"disk", "src"}));

  DiskWriter out(Path("disk"));
  out.Write("head:");
  out.Append(ReadOnlyFile(Path("src")), 2, 5);
  out.Append(ReadOnlyFile(Path("src")), 0, 1);
  out.Commit();
  EXPECT_EQ(Read("disk"), "head:234560");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"disk", "src"}));
  EXPECT_THROW(ReadOnlyFile(Path("missing")), std::system_error);
}

// The kernel refuses to copy between some pairs of file systems; the copy then goes through
// memory with the same result. A source on a memory file system exercises that where the
// machine has one (elsewhere the kernel copy is checked again).
TEST_F(DiskWriterTest, CopiesAcrossFileSystems) {
  std::error_code ec;
  fs::path other = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : dir;
  const fs::path src = other / ("hearth-writer-" + dir.filename().string());
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  std::ofstream(src, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  {
    DiskWriter out(Path("disk"));
    out.Append(ReadOnlyFile(src), 1, std::int64_t(bytes.size()) - 1);
    out.Append(ReadOnlyFile(src), 0, 1);
    out.Commit();
  }
  fs::remove(src, ec);
  EXPECT_TRUE(Read("disk") == bytes.substr(1) + bytes.substr(0, 1));
}

}  // namespace
