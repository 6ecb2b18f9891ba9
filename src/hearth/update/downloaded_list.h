#pragma once
// The version store's downloaded list: the names registered in "downloaded" (every file the
// update path holds whole), whether the list was read, and the registrations not yet appended
// to the file, with the thresholds (bytes, names) at which they are. The reads and writes of
// the file are the version store's (Versions::GetDownloadedList …). Owned by the version
// store; main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::resfw {

struct DownloadedList {
  [[nodiscard]] bool contains(std::string_view name) const { return names.contains(name); }

  std::map<std::string, bool, std::less<>> names;
  bool isDownloadedInit = false;
  // Registrations are appended once they reach saveDownloadLen bytes or saveDownloadNum names.
  std::int32_t saveDownloadLen = 5242880;
  std::int32_t saveDownloadNum = 30;
  std::int64_t saveDownloadLenTotal = 0;
  std::vector<std::string> tempDownloadList;
};

}  // namespace hearth::resfw
