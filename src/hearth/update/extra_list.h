#pragma once
// The extra list ("extra/" + package + "/extra_version"): line 0 the list version, then one
// "name size" line per resource. Resource n lives at "extra/" + package + "/" + n + ".kiln3d"
// both on the content server and in the update path. Codec only; pure functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::resfw {

struct ExtraFile {
  std::string name;
  std::int64_t size = 0;
};

struct ExtraList {
  std::int32_t version = 0;
  std::vector<ExtraFile> files;
};

// Throws FormatError on a bad version, a line without a size, a bad size or bad UTF-8.
[[nodiscard]] ExtraList ParseExtraList(std::string_view text);
// The version line alone; 0 for an empty text or a non-number.
[[nodiscard]] std::int32_t ParseExtraListVersion(std::string_view text);
// The version of the list file at `path`; 0 when it is missing or cannot be read.
[[nodiscard]] std::int32_t ReadExtraListVersion(const std::string& path);
[[nodiscard]] std::string ExtraListText(const ExtraList& list);

[[nodiscard]] std::string ExtraListPath(std::int32_t package);
[[nodiscard]] std::string ExtraFilePath(std::int32_t package, std::string_view name);

}  // namespace hearth::resfw
