#pragma once
// Checks for file names that arrive from outside (version lists, disk headers, zip entries,
// on-demand names) before they are joined under a root: a name is used only when it stays
// inside that root, and a path built by joining is checked again as a whole, so text appended
// to a checked name (a suffix, a hash) cannot lead it out. Thread-compatible; no state.

#include <optional>
#include <string>
#include <string_view>

namespace hearth {

// True for a non-empty relative path of non-empty segments separated by "/", none of them
// "." or "..", with no backslash, drive letter or NUL.
bool IsSafeRelativePath(std::string_view name);

// Why `path`, built by joining `root` (a directory, with or without a final "/") with outside
// text, is not a file path inside `root`: it does not start with the root, the rest is not a
// safe relative path, or one of its segments or the whole is longer than the file system
// takes. None when it is sound.
[[nodiscard]] std::optional<std::string> JoinedPathProblem(std::string_view root,
                                                           std::string_view path);

}  // namespace hearth
