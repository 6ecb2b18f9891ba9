#include "kiln/luamod/json_number.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kiln::luamod::json {
namespace {

// The "C" locale, made once and kept for the process.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

Number ReadNumber(const char* text, size_t size) {
  const char* end = text + size;
  bool integral = true;
  for (const char* p = text; p != end; ++p) {
    if (*p == '.' || *p == 'e' || *p == 'E') {
      integral = false;
      break;
    }
  }
  if (integral) {
    int64_t value = 0;
    const auto [at, error] = std::from_chars(text, end, value);
    if (error == std::errc() && at == end) return {Number::kInteger, value};
    uint64_t big = 0;
    const auto [big_at, big_error] = std::from_chars(text, end, big);
    if (big_error == std::errc() && big_at == end) {
      return {Number::kUnsigned, 0, big, static_cast<double>(big)};
    }
  }
  // from_chars is exact and quick; it reports out of range for results that round to zero or
  // infinity, which strtod tells apart.
  double d = 0;
  const auto [at, error] = std::from_chars(text, end, d);
  if (error != std::errc() || at != end) d = strtod_l(text, nullptr, CLocale());
  if (std::isinf(d)) return {Number::kTooBig};
  return {Number::kFloat, 0, 0, d};
}

}  // namespace kiln::luamod::json
