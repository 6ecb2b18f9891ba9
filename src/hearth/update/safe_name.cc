#include "hearth/update/safe_name.h"

namespace hearth::resfw {

bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    std::string_view seg = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& root,
                                               std::string_view name) {
  if (!IsSafeRelativeName(name)) return std::nullopt;
  return root / std::filesystem::path(std::string(name));
}

}  // namespace hearth::resfw
