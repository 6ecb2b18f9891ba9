/*
 * Registers a code-patch loader that reads the patch file back and logs its size and checksum.
 */
#include "hearth/client/code_patch_report.h"

#include <string>

#include "hearth/runtime/runtime.h"
#include "hearth/update/code_patch.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"

namespace hearth {

void InstallCodePatchReport() {
  resfw::SetCodePatchLoader([](const std::string& path) {
    std::string bytes;
    std::error_code ec;
    auto& log = Runtime::Current().log();
    // The whole file is read into memory, so the size and the checksum describe the same bytes; an
    // unreadable file yields only the warning.
    if (!resfw::ReadFileBytes(path, bytes, ec)) {
      log.Warning("code patch handed over: " + path + " cannot be read");
      return;
    }
    log.Info("code patch handed over: " + path + " (" + std::to_string(bytes.size()) +
             " bytes, CRC-32 " + resfw::HashUtility::GetCRC32Hash(bytes) + ")");
  });
}

}  // namespace hearth
