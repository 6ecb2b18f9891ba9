#include "kiln/luamod/json_number.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kiln::luamod::json {
namespace {

// The "C" locale, made once and kept for the process.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;
constexpr int kMaxMantissaDigits = 19;  // 10^19 - 1 fits in a uint64
constexpr size_t kMaxQuickText = 17;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

Number FromDouble(double d) {
  if (std::isinf(d)) return {Number::kTooBig};
  return {Number::kFloat, 0, 0, d};
}

// The exact path for any text of the grammar: from_chars, which reports out of range for
// results that round to zero or infinity; strtod tells those apart. `integral` tells whether the
// text may be an integer (no fraction or exponent seen yet).
Number Exact(const char* text, size_t size, bool integral) {
  const char* end = text + size;
  for (const char* p = text; integral && p != end; ++p) {
    if (*p == '.' || *p == 'e' || *p == 'E') integral = false;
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
  double d = 0;
  const auto [at, error] = std::from_chars(text, end, d);
  if (error != std::errc() || at != end) {
    const std::string terminated(text, size);
    d = strtod_l(terminated.c_str(), nullptr, CLocale());
  }
  return FromDouble(d);
}

}  // namespace

Number ReadNumber(const char* text, size_t size) {
  // A longer text has more digits than the quick conversion takes (or is an integer of 18 or
  // more digits, which from_chars reads as fast).
  if (size > kMaxQuickText) return Exact(text, size, true);
  const char* p = text;
  const char* end = text + size;
  const bool minus = p != end && *p == '-';
  if (minus) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  while (p != end && IsDigit(*p)) {
    if (++digits > kMaxMantissaDigits) return Exact(text, size, true);
    mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  }
  if (p == end) {
    if (!minus) {
      if (mantissa <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return {Number::kInteger, static_cast<int64_t>(mantissa)};
      }
      return {Number::kUnsigned, 0, mantissa, static_cast<double>(mantissa)};
    }
    if (mantissa <= uint64_t{1} << 63)
      return {Number::kInteger, static_cast<int64_t>(0 - mantissa)};
    return {Number::kFloat, 0, 0, -static_cast<double>(mantissa)};
  }
  int exponent = 0;
  if (*p == '.') {
    if (mantissa > kMaxExactMantissa) return Exact(text, size, false);
    ++p;
    while (p != end && IsDigit(*p)) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
      if (mantissa > kMaxExactMantissa) return Exact(text, size, false);
      --exponent;
    }
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool exponent_minus = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    int written = 0;
    while (p != end && IsDigit(*p)) {
      written = written * 10 + (*p++ - '0');
      if (written > 1000) return Exact(text, size, false);
    }
    exponent += exponent_minus ? -written : written;
  }
  if (p != end || mantissa > kMaxExactMantissa || exponent < -22 || exponent > 22) {
    return Exact(text, size, false);
  }
  // Both operands are exact, so the one rounding of the multiplication or division is the
  // correctly rounded result.
  double d = static_cast<double>(mantissa);
  d = exponent < 0 ? d / kExactPowers[-exponent] : d * kExactPowers[exponent];
  return {Number::kFloat, 0, 0, minus ? -d : d};
}

}  // namespace kiln::luamod::json
