#pragma once
// Line splitting shared by the text files of the update system: a leading UTF-8 byte-order
// mark is skipped, and a line ends at LF, CR LF or CR; a final line end adds no empty line.
// Pure functions; thread-safe.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hearth::resfw {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[nodiscard]] std::string_view SkipBom(std::string_view text);
[[nodiscard]] std::vector<std::string_view> SplitLines(std::string_view text);

// A decimal integer that fills the whole text (a leading "+" or "-" allowed, surrounding
// spaces and tabs ignored); none otherwise.
template <class Int>
[[nodiscard]] std::optional<Int> ParseDecimal(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  Int v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace hearth::resfw
