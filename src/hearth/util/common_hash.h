#pragma once
// The signing transform of the central-configuration exchange: AES-128-CBC with PKCS#7 where
// the 16-character prefix of the wrapped text is both key and IV. The prefix is the first half
// of the MD5 text of the UTC tick count, so two wraps of the same text at different ticks
// differ. Thread-compatible; no state.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hearth {

struct CommonHashError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wraps (`isDecode` false) or unwraps (`isDecode` true) `input`. Unwrapping a text that is
// not a wrapped text throws CommonHashError.
std::string GetCommonHash(std::string_view input, bool isDecode);

// Wrap with a given tick count (100-nanosecond units since 0001-01-01 00:00:00 UTC).
std::string WrapCommonHashAt(std::string_view input, std::int64_t utcTicks);

// The current UTC time in those ticks.
std::int64_t UtcTicksNow();

}  // namespace hearth
