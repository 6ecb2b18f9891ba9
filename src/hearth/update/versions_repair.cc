// An installed file that cannot be loaded: checked against the installed list and, when it is
// missing or damaged, forgotten and named in "damaged", so that the next update check compares
// the whole list and fetches it again.

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

std::optional<VFile> InstalledEntry(const std::string& name) {
  auto& s = Versions::state();
  if (const VFile* entry = s.lists.Installed(name)) return *entry;
  try {
    for (auto& f : Versions::LoadVer(s.config.updatePath + std::string(Versions::Filename)))
      if (f.name == name) return f;
  } catch (const std::exception&) {
    // No readable list: nothing says what the file should be.
  }
  return std::nullopt;
}

}  // namespace

bool Versions::ReportUnloadable(const std::string& path) {
  auto& s = state();
  const std::string& root = s.config.updatePath;
  if (root.empty() || !path.starts_with(root) || path.size() == root.size()) return false;
  const std::string name = path.substr(root.size());
  const auto entry = InstalledEntry(name);
  if (!entry) return false;
  const auto why = CheckDownFileError(path, name, entry->hash, entry->len, false, false);
  if (why) return false;  // sound on disk: the failure lies elsewhere
  auto& log = Runtime::Current().log();
  log.Error("installed file " + name + " cannot be loaded (" + why.error().message +
            "): it is fetched again by the update check");
  std::error_code ec;
  if (fs::remove(path, ec); ec) log.Error("cannot delete " + path + ": " + ec.message());
  s.downloaded.names.erase(name);
  try {
    SaveDownloadedList();
    // The mark makes the next check compare the whole list instead of entering the game.
    std::string names;
    // No mark yet is the usual case; any other failure to read it would lose earlier names.
    if (!ReadFileBytes(root + std::string(DamagedFile), names, ec) &&
        ec != std::errc::no_such_file_or_directory)
      throw std::system_error(ec, "cannot read " + root + std::string(DamagedFile));
    WriteFileAtomically(root + std::string(DamagedFile), names + name + "\n");
  } catch (const std::exception& e) {
    log.Error(std::string("cannot record the damaged file: ") + e.what());
  }
  return true;
}

}  // namespace hearth::resfw
