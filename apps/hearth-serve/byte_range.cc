/*
 * Turns a Range header into inclusive byte positions within a file of known size, and decides
 * whether an If-Range value still matches that file. Syntax it does not accept yields the default
 * None, while a well-formed range outside the file yields Unsatisfiable.
 */
#include "hearth-serve/byte_range.h"

#include <strings.h>

#include <optional>

#include "hearth-serve/decimal.h"

namespace hearth::serve {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

ByteRange ParseByteRange(std::string_view header, std::uint64_t size) {
  using Kind = ByteRange::Kind;
  header = Trim(header);
  const std::size_t eq = header.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view unit = Trim(header.substr(0, eq));
  // The length is tested first because a string_view need not end in a zero byte.
  if (unit.size() != 5 || strncasecmp(unit.data(), "bytes", 5) != 0) return {};
  std::string_view range = Trim(header.substr(eq + 1));
  if (range.find(',') != std::string_view::npos) return {};
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view from = Trim(range.substr(0, dash));
  std::string_view to = Trim(range.substr(dash + 1));

  if (from.empty()) {
    auto suffix = ParseDecimal(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {Kind::Unsatisfiable};
    // "bytes=-500" gives 500 to 999 for a size of 1000, and 0 to 199 for a size of 200.
    const std::uint64_t n = *suffix < size ? *suffix : size;
    return {Kind::Satisfiable, size - n, size - 1};
  }
  auto first = ParseDecimal(from);
  if (!first) return {};
  // Avoids wrapping below zero for an empty file, which the `*first >= size` test then rejects.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    auto end = ParseDecimal(to);
    if (!end || *end < *first) return {};
    if (*end < last) last = *end;
  }
  if (*first >= size) return {Kind::Unsatisfiable};
  return {Kind::Satisfiable, *first, last};
}

bool IfRangeMatches(std::string_view ifRange, std::string_view etag,
                    std::string_view lastModified) {
  if (ifRange.starts_with("W/")) return false;
  // A leading quote marks an entity tag; anything else is compared as a date.
  if (ifRange.starts_with('"')) return !etag.empty() && ifRange == etag;
  return !lastModified.empty() && ifRange == lastModified;
}

}  // namespace hearth::serve
