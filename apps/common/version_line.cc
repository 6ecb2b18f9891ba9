/*
 * Builds the version text from the program name and two build-time constants.
 */
#include "common/version_line.h"

#include "hearth_build_version.h"

namespace hearth::app {

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + HEARTH_VERSION + " (commit " + HEARTH_COMMIT + ")";
}

}  // namespace hearth::app
