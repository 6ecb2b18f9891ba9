// The file helpers the manifest's describe/sign/check code links against. The fuzzer only
// parses, writes texts and checks signatures, so these are never called; linking the real
// ones would pull in the runtime's file-system seat.

#include <cstdlib>

#include "hearth/update/file_io.h"

namespace hearth::resfw {

bool ReadFileBytes(const std::filesystem::path&, std::string&, std::error_code&) {
  std::abort();
}

void WriteFileAtomically(const std::filesystem::path&, std::string_view) {
  std::abort();
}

}  // namespace hearth::resfw
