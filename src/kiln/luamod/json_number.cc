#include "kiln/luamod/json_number.h"

#include <locale.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr uint64_t kOnes = 0x0101010101010101u;

// Eight ASCII digits, the most significant in the lowest byte, to their value: pairs, then
// fours, then all eight, each step one multiplication.
inline uint64_t EightDigits(uint64_t w) {
  w -= kOnes * '0';
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
  return (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
}

// The value of the first `n` (0 to 8) bytes at `p`, all digits; `p` has 8 readable bytes.
inline uint64_t Digits(const char* p, int n) {
  if (n == 0) return 0;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if (const int pad = (8 - n) * 8; pad != 0) {
    w = (w << pad) | (kOnes * '0' >> (64 - pad));  // leading '0's in place of the bytes after
  }
  return EightDigits(w);
}

// The value of the first `n` (0 to 16) bytes at `p`, all digits; `p` has 16 readable bytes.
inline uint64_t Digits16(const char* p, int n) {
  if (n <= 8) return Digits(p, n);
  return Digits(p, 8) * kPowers[n - 8] + Digits(p + 8, n - 8);
}

// Bit 8k+7 set for each byte k of the 16 at `p` that is not a digit.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
inline void NonDigits(const char* p, uint64_t* low, uint64_t* high) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  const auto marks = (v < '0') | (v > '9');
  uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  *low = halves[0];
  *high = halves[1];
}

// The index of the first byte at or after `from` that is not a digit, or 16.
inline int FirstNonDigit(uint64_t low, uint64_t high, int from) {
  if (from < 8) {
    if (const uint64_t l = low >> (from * 8) << (from * 8); l != 0) return std::countr_zero(l) / 8;
    from = 8;
  }
  const int shift = (from - 8) * 8;
  const uint64_t h = shift < 64 ? high >> shift << shift : 0;
  return h != 0 ? 8 + std::countr_zero(h) / 8 : 16;
}

}  // namespace

Number ReadPaddedNumber(const char* text, size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    const bool minus = size != 0 && text[0] == '-';
    const char* p = text + (minus ? 1 : 0);
    const int rest = static_cast<int>(size) - (minus ? 1 : 0);
    if (size <= 16 && rest > 0) {
      uint64_t low, high;
      NonDigits(p, &low, &high);
      const int whole = FirstNonDigit(low, high, 0);
      if (whole >= rest) {  // an integer of at most 16 digits
        const auto value = static_cast<int64_t>(Digits16(p, rest));
        return {Number::kInteger, minus ? -value : value};
      }
      if (p[whole] == '.' && FirstNonDigit(low, high, whole + 1) >= rest) {
        // At most 15 digits in all (below 2^53) and 15 after the point: exact, as below.
        const int fraction = rest - whole - 1;
        const uint64_t mantissa =
            whole + fraction <= 8
                ? Digits(p, whole) * kPowers[fraction] + Digits(p + whole + 1, fraction)
                : Digits16(p, whole) * static_cast<uint64_t>(kExactPowers[fraction]) +
                      Digits16(p + whole + 1, fraction);
        const double d = static_cast<double>(mantissa) / kExactPowers[fraction];
        return {Number::kFloat, 0, 0, minus ? -d : d};
      }
    }
  }
  return ReadNumber(text, size);
}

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
