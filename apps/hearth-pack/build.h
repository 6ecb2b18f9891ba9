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

struct BuildOptions {
  // Rewrite the last build's virtual disk in place when its header keeps its size (faster
  // rebuilds). The disk is then not replaced atomically: a reader fetching it meanwhile, or
  // after a build that stopped half-way, gets bytes that fail their checks. Off: a new disk is
  // written beside the old one and renamed over it.
  bool diskInPlace = false;
};

// Throws std::exception on any failure.
[[nodiscard]] BuildReport BuildContent(const ContentDescription& d,
                                       const std::filesystem::path& outDir,
                                       const BuildOptions& options = {});

}  // namespace hearth::pack
