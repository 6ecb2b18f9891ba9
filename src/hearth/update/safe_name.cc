/*
 * Screens names from outside before they become paths. JoinUnder builds a path only after the
 * safety check passes, while CheckNameLength looks at length alone, so a name that passes it may
 * still be unsafe.
 */
#include "hearth/update/safe_name.h"

#include "hearth/update/hash_utility.h"
#include "hearth/util/safe_path.h"

namespace hearth::resfw {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsSafeRelativeName(std::string_view name) {
  return IsSafeRelativePath(name);
}

Status CheckNameLength(std::string_view name) {
  if (name.size() > kMaxListNameBytes)
    return Error{"file name too long (" + std::to_string(name.size()) + " bytes, at most " +
                 std::to_string(kMaxListNameBytes) + ")"};
  // Measures each part between slashes: 243 bytes pass, 244 fail. The start moves past the slash,
  // so in "ab/" it goes from 0 to 3 and the loop ends.
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (end - start > kMaxListNameSegment)
      return Error{"file name too long (a part of " + std::to_string(end - start) +
                   " bytes, at most " + std::to_string(kMaxListNameSegment) + ")"};
    start = end + 1;
  }
  return {};
}

bool IsListHash(std::string_view hash) {
  if (hash.size() != 8) return false;
  for (char c : hash)
    if (!IsHexDigit(c)) return false;
  return true;
}

std::string TempSuffix(std::string_view hash) {
  // Text of 1 to 16 ASCII letters and digits is kept, so "AB12" gives "ab12"; empty, longer or
  // other text, such as "../x", becomes its checksum.
  bool plain = !hash.empty() && hash.size() <= 16;
  for (char c : hash) plain = plain && IsAlnum(c);
  if (!plain) return HashUtility::GetCRC32Hash(hash);
  std::string out(hash);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& root,
                                               std::string_view name) {
  if (!IsSafeRelativeName(name)) return std::nullopt;
  return root / std::filesystem::path(std::string(name));
}

}  // namespace hearth::resfw
