#pragma once
// The line every program and subcommand prints for `--version`: "PROGRAM VERSION (commit
// SHA)", the version from the build's project and the commit it was configured from.

#include <string>
#include <string_view>

namespace hearth::app {

[[nodiscard]] std::string VersionLine(std::string_view program);

// Whether `args` (up to a "--" that ends the options) ask for the help or the version.
[[nodiscard]] bool AsksForHelp(const auto& args) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}
[[nodiscard]] bool AsksForVersion(const auto& args) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (a == "--version") return true;
  }
  return false;
}

}  // namespace hearth::app
