/*
 * Joins a file name to a root only after the shared relative-path check accepts it, so a refused
 * name never becomes a path.
 */
#include "hearth/update/safe_name.h"

#include "hearth/util/safe_path.h"

namespace hearth::resfw {

bool IsSafeRelativeName(std::string_view name) { return IsSafeRelativePath(name); }

std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& root,
                                               std::string_view name) {
  if (!IsSafeRelativeName(name)) return std::nullopt;
  return root / std::filesystem::path(std::string(name));
}

}  // namespace hearth::resfw
