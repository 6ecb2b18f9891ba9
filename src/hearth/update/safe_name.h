#pragma once
// The check that a file name read from outside (a version list, a disk header, an extra list,
// the packed index) names a file inside its root: relative, "/"-separated, with no empty,
// "." or ".." segment, no backslash and no NUL; and the check of a version list entry's hash
// text, which temporary file names are built from. Pure functions; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/runtime/result.h"

namespace hearth::resfw {

// The longest name a list entry may have, and the longest part between two "/": room is left
// for the suffix of the partial file (".tmp" and the hash), so the partial's own name fits.
inline constexpr std::size_t kMaxListNameBytes = 1024;
inline constexpr std::size_t kMaxListNameSegment = 255 - 4 - 8;

[[nodiscard]] bool IsSafeRelativeName(std::string_view name);

// Ok when a list entry's name can be stored; else why not (too long as a whole or in one
// part).
Status CheckNameLength(std::string_view name);

// True for the checksum form of a version list: the CRC-32 as 8 hexadecimal digits, either
// case.
[[nodiscard]] bool IsListHash(std::string_view hash);

// The suffix that a partial download's name takes from its expected hash: a short
// hexadecimal or alphanumeric text (a list checksum or a placeholder) in lower case, anything
// else replaced by the CRC-32 of the text, so no outside text reaches a file name as it is.
[[nodiscard]] std::string TempSuffix(std::string_view hash);

// root / name when the name is safe, else none.
[[nodiscard]] std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& root,
                                                             std::string_view name);

}  // namespace hearth::resfw
