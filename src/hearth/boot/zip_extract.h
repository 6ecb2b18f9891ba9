#pragma once
// Extraction of the per-version zip archive of the initial resources into its directory.
// Entries are taken in archive order; a directory entry ("name/") is created, a file entry is
// copied to outPath + name. A file whose directory does not exist fails like any write
// failure, is logged and the next entry follows. An entry whose name would land outside
// outPath is skipped with an error. Main thread only.

#include <istream>
#include <string>

#include "kiln/core/log.h"

namespace hearth {

// Answers false (after logging why) when the archive cannot be opened or read at all.
bool UnZipFile(const std::string& sourcePath, const std::string& outPath, kiln::Log& log);

// Copies `input` into a new (or truncated) file in chunks of up to 1024 bytes. A failure to
// create or write the file is logged as an exception entry; answers whether the copy succeeded.
bool CopyTo(std::istream& input, const std::string& outFile, kiln::Log& log);

}  // namespace hearth
