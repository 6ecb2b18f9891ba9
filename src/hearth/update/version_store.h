#pragma once
// The version store's lists: the update path's installed list and the package's, each by
// name, read from their "ver" files, and the update type of each name a disk entry is built
// for. One record (VFile) per name. Owned by the version store; main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "hearth/update/vfile.h"

namespace hearth::resfw {

struct VersionStore {
  // The installed entry of `name`, or null.
  [[nodiscard]] const VFile* Installed(std::string_view name) const {
    auto it = installed.find(name);
    return it == installed.end() ? nullptr : &it->second;
  }
  void Clear() {
    installed.clear();
    base.clear();
  }

  std::map<std::string, VFile, std::less<>> installed;  // the update path's "ver"
  std::map<std::string, VFile, std::less<>> base;       // the package's "ver"
  std::map<std::string, std::int32_t, std::less<>> updateTypeList;
};

}  // namespace hearth::resfw
