#pragma once
// Checks for file names that arrive from outside (version lists, disk headers, zip entries,
// on-demand names) before they are joined under a root: a name is used only when it stays
// inside that root. Thread-compatible; no state.

#include <string>
#include <string_view>

namespace hearth {

// True for a non-empty relative path of non-empty segments separated by "/", none of them
// "." or "..", with no backslash, drive letter or NUL.
bool IsSafeRelativePath(std::string_view name);

}  // namespace hearth
