// hearth verify --data DIR [--package DIR]: every file that DIR's "ver" lists, from entry 1 on,
// must be in DIR with its length and CRC-32, as a loose file or inside DIR's virtual disk
// "res". A loose file shadows the disk's copy, so a damaged loose file counts as damaged. With
// --package, a file that DIR lacks is looked up where the client finds it then: a loose file of
// the package, or the package's packed initial resources. Prints one line per missing or
// damaged file on standard output; exit 0 when all are sound, 1 otherwise. A missing file of
// a deferred type (laterUpdate, laterSelectUpdate) is listed as "deferred NAME" and is sound:
// the client fetches it after start-up or when the game first needs it.

#include <cstdio>
#include <filesystem>

#include "hearth/arguments.h"
#include "hearth/commands.h"
#include "hearth/content_check.h"
#include "hearth/runtime/runtime.h"
#include "hearth/runtime/settings.h"
#include "hearth/update/versions.h"
#include "kiln/core/log.h"

namespace fs = std::filesystem;

namespace hearth::client {

int Verify(CommandArgs args) {
  std::string error;
  auto parsed = ParseArguments(args, {"data", "package"}, error);
  if (parsed && (!parsed->Get("data") || !parsed->positional.empty()))
    error = "usage: hearth verify --data DIR [--package DIR]";
  if (!parsed || !error.empty()) {
    std::fprintf(stderr, "hearth verify: %s\n", error.c_str());
    return 2;
  }
  const fs::path data = *parsed->Get("data");
  const std::string* package = parsed->Get("package");
  // The package's build settings name and encrypt its packs, as they do for the client.
  Settings settings;
  if (package) {
    const std::string file = (fs::path(*package) / "settings.json").string();
    std::error_code ec;
    if (fs::exists(file, ec))
      if (auto bad = ApplySettingsFile(file, settings)) {
        std::fprintf(stderr, "hearth verify: %s: %s\n", file.c_str(), bad->c_str());
        return 1;
      }
  }
  kiln::Log log;
  Runtime runtime(log, settings);
  if (package) {
    auto& config = resfw::Versions::state().config;
    config.basePath = (fs::path(*package) / "").string();
    resfw::Versions::InitGameRes(config.basePath);
  }

  std::vector<resfw::VFile> list;
  try {
    list = resfw::Versions::LoadVer((data / resfw::Versions::Filename).string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hearth verify: %s\n", e.what());
    return 1;
  }
  resfw::VDisk disk;
  int damaged = 0, missing = 0, inPackage = 0, later = 0;
  try {
    (void)disk.Load((data / resfw::Versions::Dataname).string());
  } catch (const std::exception& e) {
    std::printf("damaged %s: %s\n", resfw::Versions::Dataname.data(), e.what());
    ++damaged;
    disk.Clear();
  }

  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto& entry = list[i];
    FileCheck check = CheckLooseFile(data / entry.name, entry);
    if (check.state == FileCheck::State::Missing) check = CheckDiskFile(disk, entry);
    if (package && check.state == FileCheck::State::Missing) {
      check = CheckLooseFile(fs::path(*package) / entry.name, entry);
      if (check.state == FileCheck::State::Missing) check = CheckPackedFile(entry);
      if (check.state != FileCheck::State::Missing) ++inPackage;
    }
    const bool deferred =
        entry.updateType == static_cast<std::int32_t>(resfw::UpdateType::laterUpdate) ||
        entry.updateType == static_cast<std::int32_t>(resfw::UpdateType::laterSelectUpdate);
    if (check.state == FileCheck::State::Missing && deferred) {
      // Fetched by the deferred updater or when the game first asks for it (always so on a
      // virtual-disk install): not there yet is a sound state.
      ++later;
      std::printf("deferred %s\n", entry.name.c_str());
    } else if (check.state == FileCheck::State::Missing) {
      ++missing;
      std::printf("missing %s\n", entry.name.c_str());
    } else if (check.state == FileCheck::State::Damaged) {
      ++damaged;
      std::printf("damaged %s: %s\n", entry.name.c_str(), check.why.c_str());
    }
  }
  const std::size_t checked = list.empty() ? 0 : list.size() - 1;
  std::fprintf(stderr, "hearth verify: %zu files checked, %d missing, %d damaged", checked, missing,
               damaged);
  if (package) std::fprintf(stderr, ", %d found in the package", inPackage);
  if (later > 0) std::fprintf(stderr, ", %d deferred", later);
  std::fprintf(stderr, "\n");
  return missing == 0 && damaged == 0 ? 0 : 1;
}

}  // namespace hearth::client
