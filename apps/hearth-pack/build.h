#pragma once
// "hearth-pack build": turns a content description into the content server tree
// (DIR/cdn/<platform>/) and the package tree (DIR/package/). Main thread; hashing and
// encryption use the current runtime's settings, which must be the description's.

#include <filesystem>

#include "hearth-pack/content.h"

namespace hearth::pack {

struct BuildReport {
  int files = 0;  // files written in both trees
};

// Throws std::exception on any failure.
[[nodiscard]] BuildReport BuildContent(const ContentDescription& d,
                                       const std::filesystem::path& outDir);

}  // namespace hearth::pack
