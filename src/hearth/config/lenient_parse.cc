/*
 * Parses integers and booleans from text while forgiving surrounding whitespace, a leading plus
 * sign and letter case; anything else left over gives nullopt, not a partial result.
 */
#include "hearth/config/lenient_parse.h"

#include <charconv>

namespace hearth {
namespace {

std::string_view Trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::int32_t> ParseInt32Lenient(std::string_view text) {
  text = Trim(text);
  // One sign at most: from_chars takes the '-' itself, so "+-5" must not reach it.
  if (text.starts_with("+-")) return std::nullopt;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Both checks are needed: 2147483648 sets ec, while 12x parses as 12 without an error and is
  // caught only because the end pointer stops at the x.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<bool> ParseBoolLenient(std::string_view text) {
  text = Trim(text);
  // Setting bit 0x20 lowers only the letters of a, so b must be given in lower case.
  auto equalsNoCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if ((a[i] | 0x20) != b[i]) return false;
    return true;
  };
  if (equalsNoCase(text, "true")) return true;
  if (equalsNoCase(text, "false")) return false;
  return std::nullopt;
}

}  // namespace hearth
