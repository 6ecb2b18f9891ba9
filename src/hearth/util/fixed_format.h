#pragma once
// Fixed-point number text in the manner of the "f<n>" format of the scripts' host runtime:
// the exact decimal expansion of the value rounded half away from zero to `decimals` places
// (printf's "%.*f" rounds exact ties to even, so 0.125 would give "0.12" instead of "0.13").
// Stateless and thread-safe.

#include <string>

namespace hearth {

// Precondition: 0 <= decimals <= 20. NaN gives "NaN", infinities "Infinity" / "-Infinity".
[[nodiscard]] std::string FormatFixed(double value, int decimals);

}  // namespace hearth
