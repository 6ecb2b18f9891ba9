#pragma once
// The one reader of the decimal numbers hearth-serve takes, from its command line (ports,
// rates, time-outs, fault counts and sizes) and from requests (Content-Length, byte ranges):
// ASCII digits only — no sign, space or base prefix — and at most 18 of them, so the value
// never overflows. Header-only, so the game server's library shares it too.

#include <cstdint>
#include <optional>
#include <string_view>

namespace hearth::serve {

[[nodiscard]] inline std::optional<std::uint64_t> ParseDecimal(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace hearth::serve
