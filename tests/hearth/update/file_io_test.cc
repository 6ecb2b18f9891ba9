/*
 * Checks in a scratch directory that replacing a file either happens completely or leaves the old
 * contents. AtomicFile must be committed to take effect, and MoveFileDurably must throw without
 * harming source or target. Read turns a failed read into a marker text, so a missing file shows
 * up as a plain mismatch.
 */
#include "hearth/update/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "scratch_dir.h"

namespace hearth::resfw {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::string out;
  std::error_code ec;
  return ReadFileBytes(p, out, ec) ? out : "(unreadable)";
}

TEST(AtomicFile, ReplacesOnCommitOnlyAndNeverLeavesItsTemporaryFile) {
  const fs::path dir = scratch::FreshDirectory("hearth_file_io_");
  const fs::path target = dir / "ver";
  WriteFileAtomically(target, "old");
  {
    // Leaving the scope without Commit discards what was written.
    AtomicFile f(target);
    f.Write("new, abandoned");
  }
  EXPECT_EQ(Read(target), "old");
  {
    AtomicFile f(target);
    f.Write("new");
    f.Commit();
  }
  EXPECT_EQ(Read(target), "new");
  // One entry means that neither the abandoned nor the committed write left a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(MoveFileDurably, ReplacesTheTargetAndFailsWithoutTouchingIt) {
  const fs::path dir = scratch::FreshDirectory("hearth_file_io_");
  WriteFileAtomically(dir / "ver.tmp", "server list");
  WriteFileAtomically(dir / "ver", "local list");
  MoveFileDurably(dir / "ver.tmp", dir / "ver");
  EXPECT_EQ(Read(dir / "ver"), "server list");
  EXPECT_FALSE(fs::exists(dir / "ver.tmp"));

  // The source is gone after the first move, so this one has nothing to rename.
  EXPECT_THROW(MoveFileDurably(dir / "ver.tmp", dir / "ver"), std::system_error);
  EXPECT_EQ(Read(dir / "ver"), "server list");
  fs::create_directories(dir / "sub" / "dir");
  WriteFileAtomically(dir / "a", "a");
  EXPECT_THROW(MoveFileDurably(dir / "a", dir / "sub"), std::system_error);  // a directory
  EXPECT_EQ(Read(dir / "a"), "a");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hearth::resfw
