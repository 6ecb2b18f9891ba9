#pragma once

// JSON number text to a Lua number, in one pass over the text. RapidJSON 1.1's exact decimal
// conversion returns NaN for texts that underflow (1e-324) and reads out of bounds on some long
// mantissas, so numbers are converted here: the Document reader takes them as text
// (kParseNumbersAsStringsFlag), decode scans them itself and comes here for all but the quick
// cases. Integers and short decimals (a mantissa of at most 2^53 and a power of ten within
// 10^±22, where one IEEE multiplication or division is exact) are converted as the digits are
// read; anything longer goes to the standard library's exact, locale-free std::from_chars
// (strtod in the "C" locale for results that round to zero or infinity).

#include <cstddef>
#include <cstdint>

namespace kiln::luamod::json {

struct Number {
  enum Kind { kInteger, kUnsigned, kFloat, kTooBig } kind;
  int64_t integer = 0;     // kInteger
  uint64_t unsigned_ = 0;  // kUnsigned: above the int64 range
  double real = 0;         // kFloat, and kUnsigned's nearest double
};

// Integers without a fraction or an exponent stay integers when they fit in 64 bits (kUnsigned
// above INT64_MAX); other numbers become doubles (0 or a subnormal when they underflow); kTooBig
// when the double would be infinite. `text` is what RapidJSON's number grammar accepted; it need
// not be followed by a NUL (in-place parsing cannot put one there).
Number ReadNumber(const char* text, size_t size);

// Bytes a text given to ReadPaddedNumber must have readable after its start.
inline constexpr size_t kNumberPadding = 32;

// The same result as ReadNumber, for a text with at least kNumberPadding readable bytes from its
// start (whatever they hold): numbers of up to 16 bytes with at most 15 digits and no exponent
// are read 16 bytes at a time, without a loop per digit.
Number ReadPaddedNumber(const char* text, size_t size);

// mantissa × 10^exponent into `out` when a single IEEE multiplication or division of exact
// operands gives it, so correctly rounded: a mantissa of at most 2^53 and |exponent| <= 22.
inline bool QuickDecimal(uint64_t mantissa, int64_t exponent, double* out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const auto d = static_cast<double>(mantissa);
  *out = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
  return true;
}

// RapidJSON's message for a number outside the double range.
inline constexpr const char* kNumberTooBig = "Number too big to be stored in double.";

}  // namespace kiln::luamod::json
