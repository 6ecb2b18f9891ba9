#pragma once
// The deferred update's lists, an owned part of the version store: the `laterUpdate` files
// still to fetch (filled from the installed version list when the update hands over to the
// game, emptied as files arrive), and the `laterSelectUpdate` names with whether each is done.
// Main thread only.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/update/vfile.h"

namespace hearth::resfw {

struct LaterLists {
  [[nodiscard]] bool IsNeeded(std::string_view name) const {
    return laterUpdateFileList.contains(name);
  }
  [[nodiscard]] std::optional<VFile> Find(std::string_view name) const {
    auto it = laterUpdateFileList.find(name);
    if (it == laterUpdateFileList.end()) return std::nullopt;
    return it->second;
  }
  // The file arrived, by the background loader or on demand.
  void Fetched(std::string_view name) {
    if (auto it = laterUpdateFileList.find(name); it != laterUpdateFileList.end())
      laterUpdateFileList.erase(it);
  }
  [[nodiscard]] bool IsSelectDone(std::string_view name) const {
    auto it = laterSelectUpdateStateList.find(name);
    return it != laterSelectUpdateStateList.end() && it->second;
  }
  [[nodiscard]] bool AllSelectsDone() const {
    return std::ranges::all_of(laterSelectUpdateStateList, [](const auto& e) { return e.second; });
  }

  std::map<std::string, VFile, std::less<>> laterUpdateFileList;
  std::map<std::string, bool, std::less<>> laterSelectUpdateStateList;
};

}  // namespace hearth::resfw
