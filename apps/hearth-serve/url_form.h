#pragma once
// Percent-decoding of request paths and of application/x-www-form-urlencoded bodies.
// Stateless; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hearth::serve {

// Decodes %XX escapes (and '+' as a space when `plusIsSpace`); nullopt for a malformed escape.
[[nodiscard]] std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=x%20y" → {{"a","1"},{"b","x y"}}, in order; nullopt when an escape is malformed.
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> ParseForm(
    std::string_view body);

}  // namespace hearth::serve
