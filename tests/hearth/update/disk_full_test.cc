// A device that fills up during an update. A first install is made, the server moves to new
// content, and the update is run with the room running out at points spread over all the bytes
// it writes (the downloads, then the lists and, with the virtual disk, the merge's new disk).
// Each start, and a second one on the room the first left, must stop with the full-disk dialog
// ("926") and leave every installed file whole (old or new, never a cut copy under its own
// name); a start with room must then finish the update.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk_full_file_system.h"
#include "restart_client.h"
#include "scratch_dir.h"
#include "version_tree.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using namespace hearth::test::tree;
using restart::Client;
using restart::Installed;
using restart::PlatformFolder;
using restart::Roots;

class DiskFullTest : public ::testing::TestWithParam<bool> {
 protected:
  DiskFullTest() {
    dir = scratch::FreshDirectory("hearth_diskfull_");
    roots = {dir / "pkg", dir / "up", dir / "cdn" / PlatformFolder()};
    for (const auto& d : {roots.pkg, roots.up, roots.cdn}) fs::create_directories(d);
  }
  ~DiskFullTest() override { fs::remove_all(dir); }

  void BackToInstalled() {
    fs::remove_all(roots.up);
    fs::copy(dir / "installed", roots.up, fs::copy_options::recursive);
  }

  fs::path dir;
  Roots roots;
  const std::vector<File> first{
      {"a.kiln3d", "alpha"}, {"b.kiln3d", "bravo!"}, {"c.kiln3d", std::string(3000, 'c')}};
  const std::vector<File> next{{"a.kiln3d", std::string(5000, 'A')},
                               {"b.kiln3d", "bravo!"},
                               {"c.kiln3d", std::string(7000, 'C')},
                               {"d.kiln3d", std::string(2000, 'd')},
                               {"e.kiln3d", "echo"},
                               {"f.kiln3d", std::string(9000, 'f')}};
};

TEST_P(DiskFullTest, AFullDiskStopsWithItsDialogKeepsWhatWasInstalledAndARestartFinishes) {
  const bool vfs = GetParam();
  Tree(roots.pkg, Version(1, 0, 1), first);
  Tree(roots.cdn, Version(1, 0, 1), first);
  {
    Client install(roots, vfs, nullptr);
    install.Run();
    ASSERT_TRUE(install.entered());
  }
  fs::copy(roots.up, dir / "installed", fs::copy_options::recursive);
  Tree(roots.cdn, Version(2, 0, 1), next);

  // What a start loads for each name after the first install (loose files may be the
  // package's, outside the update path).
  std::map<std::string, std::string> installed;
  for (const auto& f : next) installed[f.name] = Installed(roots.up, f.name, vfs);

  std::int64_t needed = 0;
  {
    BackToInstalled();
    DiskFullFileSystem files(roots.up, std::int64_t{1} << 40);
    Client update(roots, vfs, &files);
    update.Run();
    ASSERT_TRUE(update.entered());
    needed = files.peak();
  }
  ASSERT_GT(needed, 20000);

  constexpr int kSteps = 16;
  for (int step = 0; step < kSteps; ++step) {
    const std::int64_t budget = needed * step / kSteps;
    SCOPED_TRACE("room for " + std::to_string(budget) + " of " + std::to_string(needed) + " bytes");
    BackToInstalled();
    // A first start that meets the end of the room, then a second one on the room left
    // (what the first fetched stays, so it may have nothing left to fetch, only to install).
    std::int64_t room = budget;
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "first start" : "second start on the room left");
      DiskFullFileSystem files(roots.up, room);
      // The room the device reports is ample until a write meets its end (the check before
      // the download passes, as when another app fills the device during the update).
      Client update(roots, vfs, &files, [&files](const std::string&) {
        return std::optional<std::uint64_t>(files.full() ? files.room() : std::uint64_t{1} << 40);
      });
      // Stops at the first dialog after the disk filled up.
      std::size_t seen = 0;
      update.Run([&] {
        if (!files.full()) seen = update.dialogs().size();
        return files.full() && update.dialogs().size() > seen;
      });
      room = files.room();
      EXPECT_FALSE(update.entered());
      ASSERT_GT(update.dialogs().size(), seen) << "no dialog after the disk filled up";
      EXPECT_TRUE(update.dialogs()[seen].starts_with("926")) << update.dialogs()[seen];
      for (const auto& f : next) {
        const std::string now = Installed(roots.up, f.name, vfs);
        EXPECT_TRUE(now == installed[f.name] || now == f.content)
            << f.name << " is neither the installed nor the new file (" << now.size() << " bytes)";
      }
    }
    {
      Client restart(roots, vfs, nullptr);
      restart.Run();
      ASSERT_TRUE(restart.entered());
    }
    for (const auto& f : next) EXPECT_EQ(Installed(roots.up, f.name, vfs), f.content) << f.name;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(LooseAndVirtualDisk, DiskFullTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Disk" : "Loose"; });

}  // namespace
}  // namespace hearth::test
