#pragma once
// The check that a file name read from outside (a version list, a disk header, an extra list,
// the packed index) names a file inside its root: relative, "/"-separated, with no empty,
// "." or ".." segment, no backslash and no NUL. Pure functions; thread-safe.

#include <filesystem>
#include <optional>
#include <string_view>

namespace hearth::resfw {

[[nodiscard]] bool IsSafeRelativeName(std::string_view name);

// root / name when the name is safe, else none.
[[nodiscard]] std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& root,
                                                             std::string_view name);

}  // namespace hearth::resfw
