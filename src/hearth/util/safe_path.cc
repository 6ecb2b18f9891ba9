/*
 * Judges names purely as text, without touching the file system. The first check walks a relative
 * name segment by segment; the second strips the root from a joined path, runs the first on what
 * is left and only then measures lengths.
 */
#include "hearth/util/safe_path.h"

#include <climits>

namespace hearth {
namespace {

// The limits of Linux file systems; the same on the other platforms the client runs on.
constexpr std::size_t kMaxSegment = NAME_MAX;
// PATH_MAX counts the terminating NUL, so the longest path that fits is one byte shorter.
constexpr std::size_t kMaxPath = PATH_MAX - 1;

}  // namespace

bool IsSafeRelativePath(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // `<=` gives a trailing slash one more round: for "a/" start becomes 2, the size, and the empty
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

std::optional<std::string> JoinedPathProblem(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The slash after the root must match too; otherwise "/database/x" would pass as inside "/data".
  if (root.empty() || !path.starts_with(root) ||
      (root != "/" && (path.size() <= root.size() || path[root.size()] != '/')))
    return std::string("not inside ") + std::string(root);
  std::string_view rest = path.substr(root == "/" ? 1 : root.size() + 1);
  if (!IsSafeRelativePath(rest)) return std::string("leaves ") + std::string(root);
  if (path.size() > kMaxPath) return "path too long (" + std::to_string(path.size()) + " bytes)";
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end - start > kMaxSegment)
      return "name too long (a part of " + std::to_string(end - start) + " bytes)";
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace hearth
