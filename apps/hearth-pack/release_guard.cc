#include "hearth-pack/release_guard.h"

#include <set>
#include <span>

#include "hearth/update/file_io.h"
#include "hearth/update/version_info.h"
#include "hearth/update/version_list.h"

namespace hearth::pack {

std::optional<ServedState> ReadServedState(const std::filesystem::path& cdn) {
  std::string version, ver;
  std::error_code ec;
  if (!resfw::ReadFileBytes(cdn / "version", version, ec) ||
      !resfw::ReadFileBytes(cdn / "ver", ver, ec))
    return std::nullopt;
  ServedState state;
  const auto info = resfw::ParseVersionInfo(version);
  if (!info.status) return std::nullopt;
  state.res = info.info.ValueOr0("res");
  try {
    const auto list = resfw::ParseVersionList(
        std::span(reinterpret_cast<const std::uint8_t*>(ver.data()), ver.size()));
    for (const auto& e : list.entries) state.files[e.name] = std::to_string(e.len) + " " + e.hash;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return state;
}

std::vector<std::string> ChangedFiles(const ServedState& before, const ServedState& after) {
  std::set<std::string> names;
  for (const auto& [name, entry] : before.files)
    if (auto it = after.files.find(name); it == after.files.end() || it->second != entry)
      names.insert(name);
  for (const auto& [name, entry] : after.files)
    if (!before.files.contains(name)) names.insert(name);
  return {names.begin(), names.end()};
}

}  // namespace hearth::pack
