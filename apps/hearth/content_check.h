#pragma once
// Whether a file that a version list names is present and sound in a data directory: as a
// loose file, as an entry of the directory's virtual disk, or in a package's packed initial
// resources, with the listed length and CRC-32. Shared by `fetch` (what need not be downloaded
// again) and `verify`. Single-threaded.

#include <cstdint>
#include <filesystem>
#include <string>

#include "hearth/update/vdisk.h"
#include "hearth/update/vfile.h"

namespace hearth::client {

struct FileCheck {
  enum class State { Sound, Missing, Damaged };
  State state = State::Missing;
  std::string why;  // for Damaged: what differs
};

// The loose file `path` against `entry`; Missing when there is no regular file.
[[nodiscard]] FileCheck CheckLooseFile(const std::filesystem::path& path,
                                       const resfw::VFile& entry);
// The entry of the same name in `disk` (loaded from its file `disk.name`); Missing when the
// disk has none.
[[nodiscard]] FileCheck CheckDiskFile(const resfw::VDisk& disk, const resfw::VFile& entry);

// The entry's bundle in the packed initial resources that Versions::InitGameRes indexed;
// Missing when the index has none.
[[nodiscard]] FileCheck CheckPackedFile(const resfw::VFile& entry);

// The CRC-32 text of `length` bytes of `path` from `offset`; empty when they cannot be read.
[[nodiscard]] std::string Crc32OfRange(const std::filesystem::path& path, std::uint64_t offset,
                                       std::uint64_t length);

}  // namespace hearth::client
