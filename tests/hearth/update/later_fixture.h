#pragma once
// Fixture of the deferred-update tests that move real files: an engine on a manual clock with a
// runtime, the asset registry joined to the deferred updater (InstallLaterUpdate), and a
// content server in-process with faults and a request record. Deferred files are served from
// "cdn" and listed in the version store with their length and CRC-32.

#include <string>
#include <vector>

#include "download_fixture.h"
#include "hearth/assets/assets.h"
#include "hearth/client/web_out_assets.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/later_update_manager.h"

namespace hearth::test {

class LaterTest : public DownloadTest {
 protected:
  // The fixture's server answers every file name.
  class FixtureUrls final : public resfw::DownloadUrls {
   public:
    explicit FixtureUrls(const LaterTest& test) : test_(test) {}
    [[nodiscard]] std::string DownloadUrl(std::string_view name) const override {
      return test_.Url(std::string(name));
    }

   private:
    const LaterTest& test_;
  };

  LaterTest() {
    auto& config = resfw::Versions::state().config;
    resfw::Versions::Install(
        {.bundleOpener = std::make_shared<resfw::EngineBundleOpener>(), .messageBox = box});
    resfw::Assets::basePath() = (dir / "base").string() + "/";
    resfw::Assets::updatePath() = config.updatePath;
    std::filesystem::create_directories(dir / "base");
    resfw::InstallLaterUpdate(std::make_shared<FixtureUrls>(*this));
    (void)resfw::Assets::Instance();
    manager().SetIntervalTime(0);
  }

  static resfw::LaterUpdateManager& manager() { return resfw::LaterUpdateManager::Instance(); }

  // A deferred file on the server, listed with its true length and CRC-32.
  std::string LaterFile(const std::string& name, std::size_t size, unsigned seed = 1) {
    std::string bytes = ServerFile(name, size, seed);
    ListLater(name, bytes);
    return bytes;
  }
  static void ListLater(const std::string& name, const std::string& bytes) {
    resfw::VFile v;
    v.name = name;
    v.len = static_cast<std::int64_t>(bytes.size());
    v.hash = Crc(bytes);
    v.updateType = static_cast<std::int32_t>(resfw::UpdateType::laterUpdate);
    resfw::Versions::state().later.laterUpdateFileList[name] = v;
  }
  // Runs frames until the frame-rate monitor has measured the manual clock's rate.
  void WarmUp() {
    RunUntil([] { return resfw::Assets::Instance()->fps() > 0; }, 200);
  }
  std::vector<std::string> PathsSeen() {
    std::vector<std::string> out;
    for (auto& r : recorder->seen()) out.push_back(r.path);
    return out;
  }
};

}  // namespace hearth::test
