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

#include "fake_version_manager_host.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/file_system.h"
#include "hearth/update/message_box.h"
#include "hearth/update/vdisk.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "power_cut_file_system.h"
#include "scratch_dir.h"
#include "version_tree.h"

namespace hearth::test {
namespace {

namespace fs = std::filesystem;
using namespace hearth::resfw;
using namespace hearth::test::tree;

// Every dialog (the download size, a failure) is answered with OK in the next frame.
class OkBox final : public resfw::MessageBox {
 public:
  void Show(const std::string&, const std::string&, const std::string&,
            const std::string&) override {
    open = true;
  }
  bool visible() const override { return open; }
  bool isOk() const override { return true; }
  bool open = false;
};

struct Roots {
  fs::path pkg, up, cdn;
};

// One start of the client, on its own engine and runtime.
class Client {
 public:
  Client(const Roots& roots, bool vfs, FileSystem* files) {
    if (files) seat_.emplace(*files);
    auto config = std::make_shared<EnvConfig>();
    config->resServerUrl = "file://" + roots.cdn.parent_path().string() + "/";
    config->package = 7;
    config->enableVFS = vfs;
    config->checkVersion = true;
    EnvConfig::SetInstance(config);
    auto& store = Versions::state().config;
    store.basePath = roots.pkg.string() + "/";
    store.updatePath = roots.up.string() + "/";
    store.enableVFS = vfs;
    store.messageBox = box_;
    auto host = std::make_shared<resfw::testing::FakeVersionManagerHost>();
    host->startGame = [this] { entered_ = true; };
    host->quit = [this] { quit_ = true; };
    host->loadCodePatch = [](const std::string&) {};
    vm_ = engine_.CreateGameObject("GameManager")->AddComponent<VersionManager>(host);
  }
  ~Client() {
    engine_.DestroyImmediate(vm_->gameObject());
    for (const char* name : {"Downloader", "dllDownloader"})
      while (kiln::GameObject* g = engine_.Find(name)) engine_.DestroyImmediate(g);
  }

  // Frames until the game starts, the client quits or `stop` holds (hang guard only).
  void Run(const std::function<bool()>& stop = {}) {
    for (int i = 0; i < 3000 && !entered_ && !quit_ && !(stop && stop()); ++i) {
      box_->open = false;
      WebPump::Requests().Wait(std::chrono::milliseconds(1));
      clock_.Advance(1.0 / 30);
      engine_.Step();
    }
  }
  bool entered() const { return entered_; }

 private:
  kiln::ManualClock clock_;
  kiln::Engine engine_{{.clock = &clock_, .logToStderr = false}};
  Runtime rt_{engine_};
  std::optional<ScopedFileSystem> seat_;
  std::shared_ptr<OkBox> box_ = std::make_shared<OkBox>();
  VersionManager* vm_ = nullptr;
  bool entered_ = false, quit_ = false;
};

// What a start would load for `name`: the disk's entry when it has one, else the loose file.
std::string Installed(const fs::path& up, const std::string& name, bool vfs) {
  if (vfs) {
    VDisk disk;
    bool loaded = false;
    try {
      loaded = disk.Load((up / "res").string());
    } catch (const std::exception& e) {
      return std::string("<bad disk: ") + e.what() + ">";
    }
    if (loaded) {
      if (const VFile* f = disk.GetFile(name); f && f->offset >= 0) {
        const std::string bytes = Read(up / "res");
        if (f->offset + f->len <= static_cast<std::int64_t>(bytes.size()))
          return bytes.substr(static_cast<std::size_t>(f->offset),
                              static_cast<std::size_t>(f->len));
        return "<short disk>";
      }
    }
  }
  return Read(up / name);
}

// The content server's folder for this platform; asked of a runtime of its own.
std::string PlatformFolder() {
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime rt{engine};
  return PlatformUtility::PlatformName().value_or("");
}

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
