/*
 * Checks a path purely as text, without touching the file system: forbidden characters first, then
 * segment by segment.
 */
#include "hearth/util/safe_path.h"

namespace hearth {

bool IsSafeRelativePath(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // `<=` catches a trailing slash: for "a/" `start` becomes 2, equal to the size, and the empty
  // last segment is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace hearth
