#pragma once
// Number and truth-value parsing as the configuration sources were written for: surrounding
// white space allowed, a leading sign for integers, "true"/"false" in any letter case.

#include <cstdint>
#include <optional>
#include <string_view>

namespace hearth {

std::optional<std::int32_t> ParseInt32Lenient(std::string_view text);
std::optional<bool> ParseBoolLenient(std::string_view text);

}  // namespace hearth
