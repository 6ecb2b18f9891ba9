#pragma once
// Placeholder filling for the update system's localized texts: "{0}", "{1}" ... are replaced
// by the arguments of that index; other braces stay as they are. Pure function; thread-safe.

#include <initializer_list>
#include <string>
#include <string_view>

namespace hearth::resfw {

[[nodiscard]] std::string FormatText(std::string_view pattern,
                                     std::initializer_list<std::string_view> args);

}  // namespace hearth::resfw
