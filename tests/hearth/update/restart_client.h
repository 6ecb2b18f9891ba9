#pragma once
// One start of the client on an update path, as across a real restart: its own engine and
// runtime, every dialog answered with OK, a file-system seam of the test's choice. Shared by
// the power-cut and full-disk runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_version_manager_host.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/web_pump.h"
#include "hearth/update/file_system.h"
#include "hearth/update/free_space.h"
#include "hearth/update/message_box.h"
#include "hearth/update/vdisk.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/versions.h"
#include "hearth/util/platform_utility.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "version_tree.h"

namespace hearth::test::restart {

namespace fs = std::filesystem;
using namespace hearth::resfw;
using tree::Read;

// Every dialog (the download size, a failure) is answered with OK in the next frame.
class OkBox final : public resfw::MessageBox {
 public:
  void Show(const std::string&, const std::string& text, const std::string&,
            const std::string&) override {
    open = true;
    texts.push_back(text);
  }
  bool visible() const override { return open; }
  bool isOk() const override { return true; }
  bool open = false;
  std::vector<std::string> texts;  // every dialog shown, in order
};

struct Roots {
  fs::path pkg, up, cdn;
};

// One start of the client, on its own engine and runtime.
class Client {
 public:
  // `freeSpace` stands in for the file system's free-space query when set.
  Client(const Roots& roots, bool vfs, FileSystem* files, FreeSpaceQuery freeSpace = {}) {
    if (files) seat_.emplace(*files);
    if (freeSpace) SetFreeSpaceQuery(std::move(freeSpace));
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
    Versions::Install({.messageBox = box_});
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
  bool quit() const { return quit_; }
  const std::vector<std::string>& dialogs() const { return box_->texts; }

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
inline std::string Installed(const fs::path& up, const std::string& name, bool vfs) {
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
inline std::string PlatformFolder() {
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  Runtime rt{engine};
  return PlatformUtility::PlatformName().value_or("");
}

}  // namespace hearth::test::restart
