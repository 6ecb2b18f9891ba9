/*
 * Reduces a served tree to its content version and a name-to-fingerprint list, then tells which
 * names differ between two such states. ReadServedState needs both the "version" and "ver" files
 * and answers nothing if either cannot be read or parsed. ChangedFiles works on two states in
 * memory and touches no disk.
 */
#include "hearth-pack/release_guard.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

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
  // A version file without `res` counts as version 0.
  state.res = info.info.ValueOr0("res");
  try {
    const auto list = resfw::ParseVersionList(
        std::span(reinterpret_cast<const std::uint8_t*>(ver.data()), ver.size()));
    state.files.reserve(list.entries.size());
    for (auto& e : list.entries)
      state.files.emplace_back(std::move(e.name), std::to_string(e.len) + " " + e.hash);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return state;
}

std::vector<std::string> ChangedFiles(const ServedState& before, const ServedState& after) {
  // Two builds of one description list their files in the same order, but for those added or
  // removed: compared side by side while the names agree, by name from the first that does not.
  const auto& a = before.files;
  const auto& b = after.files;
  std::vector<std::string> names;
  std::size_t i = 0;
  for (; i < a.size() && i < b.size() && a[i].first == b[i].first; ++i)
    if (a[i].second != b[i].second) names.push_back(a[i].first);
  // Example: before lists a, b, c and after lists a, c. The loop stops at i = 1, `was` holds b and
  // c, `rest` holds c, and b is reported as removed.
  if (i < a.size() || i < b.size()) {
    // The maps hold views into `before` and `after`, which outlive them; the names reported are
    // copies.
    std::unordered_map<std::string_view, std::string_view> rest;
    rest.reserve(b.size() - i);
    for (std::size_t k = i; k < b.size(); ++k) rest.insert_or_assign(b[k].first, b[k].second);
    std::unordered_map<std::string_view, std::string_view> was;
    was.reserve(a.size() - i);
    for (std::size_t k = i; k < a.size(); ++k) was.insert_or_assign(a[k].first, a[k].second);
    for (const auto& [name, entry] : was)
      if (auto it = rest.find(name); it == rest.end() || it->second != entry)
        names.emplace_back(name);
    for (const auto& [name, _] : rest)
      if (!was.contains(name)) names.emplace_back(name);
  }
  // Map iteration has no fixed order, and std::unique drops just neighbouring duplicates, so the
  // sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace hearth::pack
