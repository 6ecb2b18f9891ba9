#include "hearth/util/fixed_format.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace hearth {

std::string FormatFixed(double value, int decimals) {
  assert(decimals >= 0 && decimals <= 20);
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";

  const bool negative = std::signbit(value);
  double whole = std::floor(std::fabs(value));
  const double frac = std::fabs(value) - whole;  // exact

  // Only the first decimals + 1 digits of the exact expansion decide the result: half away
  // from zero rounds up exactly when the next digit is 5 or more.
  using u128 = unsigned __int128;
  u128 pow10 = 1;
  for (int i = 0; i <= decimals; ++i) pow10 *= 10;
  u128 digits = 0;
  if (frac != 0) {
    int exp = 0;
    const double mant = std::frexp(frac, &exp);  // frac = mant * 2^exp, mant in [0.5, 1)
    const auto m = static_cast<std::uint64_t>(std::ldexp(mant, 53));
    const int shift = 53 - exp;  // frac = m / 2^shift, shift >= 54
    // m * 10^21 < 2^123, so the product fits; a shift of 128 or more leaves nothing.
    if (shift < 128) digits = (static_cast<u128>(m) * pow10) >> shift;
  }
  const bool roundUp = digits % 10 >= 5;
  digits /= 10;
  if (roundUp) ++digits;
  if (digits == pow10 / 10) {
    digits = 0;
    whole += 1;  // exact: a value with a fraction is below 2^52
  }

  char intPart[400];
  std::snprintf(intPart, sizeof intPart, "%.0f", whole);  // an integral double prints exactly
  std::string out;
  if (negative) out.push_back('-');
  out.append(intPart);
  if (decimals > 0) {
    std::string fracText(static_cast<std::size_t>(decimals), '0');
    for (int i = decimals - 1; i >= 0; --i) {
      fracText[static_cast<std::size_t>(i)] =
          static_cast<char>('0' + static_cast<int>(digits % 10));
      digits /= 10;
    }
    out.push_back('.');
    out.append(fracText);
  }
  return out;
}

}  // namespace hearth
