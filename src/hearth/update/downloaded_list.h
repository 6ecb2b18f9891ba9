#pragma once
// The version store's downloaded list: the names registered in "downloaded" (every file the
// update path holds whole), whether the list was read, and the registrations not yet appended
// to the file, with the thresholds (bytes, names) at which they are; and the reads and appends
// of that file. The rewrite across frames is DownloadedListSave's. Owned by the version store
// (Versions::GetDownloadedList … are its facade); main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/runtime/result.h"

namespace hearth::resfw {

struct DownloadedList {
  [[nodiscard]] bool contains(std::string_view name) const { return names.contains(name); }

  // Reads `file` in place of the names held; a missing file is created empty (the names are
  // kept). Marks the list read either way.
  Status Load(const std::filesystem::path& file);
  // Registers `name` of `len` bytes; the registration waits for Append.
  void Add(const std::string& name, std::int64_t len);
  // Appends the waiting registrations to `file` once they reach a threshold, or at once when
  // `force`, and flushes them. On failure they keep waiting, so the next call writes them.
  Status Append(const std::filesystem::path& file, bool force);
  // False when `file` is gone, cannot be read or holds a line that is no file name.
  [[nodiscard]] static bool IsUsable(const std::filesystem::path& file);

  std::map<std::string, bool, std::less<>> names;
  bool isDownloadedInit = false;
  // Registrations are appended once they reach saveDownloadLen bytes or saveDownloadNum names.
  std::int32_t saveDownloadLen = 5242880;
  std::int32_t saveDownloadNum = 30;
  std::int64_t saveDownloadLenTotal = 0;
  std::vector<std::string> tempDownloadList;
};

}  // namespace hearth::resfw
