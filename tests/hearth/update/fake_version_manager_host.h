#pragma once
// The update controller's host as a test sees it: each call goes to its hook when one is set,
// else to the default; the update window stays closed.

#include <cstdint>
#include <functional>
#include <string>

#include "hearth/update/version_manager_host.h"

namespace hearth::resfw::testing {

class FakeVersionManagerHost final : public VersionManagerHost {
 public:
  std::function<void()> startGame;
  std::function<void()> quit;
  std::function<void()> clearManifestData;
  std::function<void(const std::string&)> loadCodePatch;

  void StartGame() override {
    if (startGame) startGame();
  }
  void Quit() override {
    if (quit)
      quit();
    else
      VersionManagerHost::Quit();
  }
  void ClearManifestData() override {
    if (clearManifestData) clearManifestData();
  }
  void LoadCodePatch(const std::string& path) override {
    if (loadCodePatch)
      loadCodePatch(path);
    else
      VersionManagerHost::LoadCodePatch(path);
  }
  bool OpenWindow() const override { return false; }
};

}  // namespace hearth::resfw::testing
