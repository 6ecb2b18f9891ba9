#pragma once
// The version list ("ver", "ver.tmp", "ver.base"): int32 list version, int32 count, then the
// records in VFile order; and the virtual disk header, which is the same records after an
// int32 count, followed by the files' data back to back. Codecs only; pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hearth/update/vfile.h"

namespace hearth::resfw {

struct VersionList {
  std::int32_t version = 0;
  std::vector<VFile> entries;
};

// Throws FormatError (also for a count that the file cannot hold).
[[nodiscard]] VersionList ParseVersionList(std::span<const std::uint8_t> bytes);
// The list version alone; throws FormatError when fewer than four bytes.
[[nodiscard]] std::int32_t ParseVersionListVersion(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string SerializeVersionList(const VersionList& list);

struct DiskHeader {
  std::vector<VFile> entries;  // offsets and ids filled in
  std::int64_t dataStart = 0;  // the header size
  std::int64_t dataLength = 0;
};

// Parses a disk header from the first bytes of a disk. `fileSize` is the whole disk's size;
// a header whose entries' data would run past it is malformed. Throws FormatError.
[[nodiscard]] DiskHeader ParseDiskHeader(std::span<const std::uint8_t> bytes,
                                         std::int64_t fileSize);
[[nodiscard]] std::string SerializeDiskHeader(const std::vector<VFile>& entries);

// Reads and parses only as much of the disk file as its header needs. Throws FormatError
// or std::system_error.
[[nodiscard]] DiskHeader ReadDiskHeaderFile(const std::string& path);

}  // namespace hearth::resfw
