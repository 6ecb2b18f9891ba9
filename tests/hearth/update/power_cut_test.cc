// Power cuts during an update. A first install is made, the server moves to new content, and
// the update is run once per operation of its file-system seam with the power cut at that
// operation: what was not on the device is dropped (power_cut_file_system.h), a new client
// starts on what survived, and its update must end with every file as the server lists it,
// without fetching again from byte 0 a file that had survived whole. Each client is its own
// engine and runtime, so nothing but the files carries over, as across a real restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "power_cut_file_system.h"
#include "restart_client.h"
#include "scratch_dir.h"
#include "version_tree.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using namespace hearth::resfw;
using namespace hearth::test::tree;
using restart::Client;
using restart::Installed;
using restart::PlatformFolder;
using restart::Roots;

class PowerCutTest : public ::testing::TestWithParam<bool> {
 protected:
  PowerCutTest() {
    dir = scratch::FreshDirectory("hearth_powercut_");
    roots = {dir / "pkg", dir / "up", dir / "cdn" / PlatformFolder()};
    for (const auto& d : {roots.pkg, roots.up, roots.cdn}) fs::create_directories(d);
  }
  ~PowerCutTest() override { fs::remove_all(dir); }

  // The update path back to the state right after the first install.
  void BackToInstalled() {
    fs::remove_all(roots.up);
    fs::copy(dir / "installed", roots.up, fs::copy_options::recursive);
  }

  // The files whose whole new content survived: in place, in the disk or as a finished
  // temporary file that only waited for its rename.
  std::set<std::string> SurvivedWhole(bool vfs) const {
    std::set<std::string> whole;
    for (const auto& f : next) {
      if (Installed(roots.up, f.name, vfs) == f.content || Read(roots.up / f.name) == f.content)
        whole.insert(f.name);
      for (const auto& e : fs::directory_iterator(roots.up))
        if (e.path().filename().string().starts_with(f.name + ".tmp") &&
            Read(e.path()) == f.content)
          whole.insert(f.name);
    }
    return whole;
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

TEST_P(PowerCutTest, AnUpdateCutAtAnyOperationEndsWholeWithoutFetchingAWholeFileAgain) {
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

  std::size_t total = 0;
  {
    BackToInstalled();
    PowerCutFileSystem files(roots.up);
    Client update(roots, vfs, &files);
    update.Run();
    ASSERT_TRUE(update.entered());
    total = files.operations();
    for (const auto& f : next) ASSERT_EQ(Installed(roots.up, f.name, vfs), f.content) << f.name;
  }
  ASSERT_GT(total, 20u);

  for (std::size_t cut = 0; cut < total; ++cut) {
    SCOPED_TRACE("power cut at operation " + std::to_string(cut) + " of " + std::to_string(total));
    BackToInstalled();
    std::vector<std::string> before;
    {
      PowerCutFileSystem files(roots.up);
      files.CutAt(cut);
      {
        Client update(roots, vfs, &files);
        update.Run([&] { return files.cut(); });
      }
      files.Restore();
      before = files.fetchedFromZero();
    }
    const std::set<std::string> whole = SurvivedWhole(vfs);

    PowerCutFileSystem files(roots.up);
    {
      Client restart(roots, vfs, &files);
      restart.Run();
      ASSERT_TRUE(restart.entered());
    }
    for (const auto& f : next) EXPECT_EQ(Installed(roots.up, f.name, vfs), f.content) << f.name;
    std::map<std::string, int> fromZero;
    for (const auto& path : before) ++fromZero[fs::path(path).filename().string()];
    for (const auto& path : files.fetchedFromZero()) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_FALSE(whole.contains(name)) << name << " survived whole and was fetched again";
      EXPECT_LE(++fromZero[name], 2) << name;
    }
    if (HasFailure()) break;  // one cut's story is enough to read
  }
}

INSTANTIATE_TEST_SUITE_P(LooseAndVirtualDisk, PowerCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Disk" : "Loose"; });

}  // namespace
}  // namespace hearth::test
