/*
 * Measures free room and estimates what an update needs; RoomLacking combines both, and a query
 * set in the runtime replaces statvfs.
 */
#include "hearth/update/free_space.h"

#include <sys/statvfs.h>

#include <filesystem>

#include "hearth/runtime/runtime.h"
#include "hearth/update/versions.h"

namespace hearth::resfw {
namespace {

struct FreeSpaceState {
  FreeSpaceQuery query;
};

}  // namespace

void SetFreeSpaceQuery(FreeSpaceQuery query) {
  Runtime::Current().State<FreeSpaceState>().query = std::move(query);
}

std::optional<std::uint64_t> FreeSpace(const std::string& path) {
  if (auto& query = Runtime::Current().State<FreeSpaceState>().query) return query(path);
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Widened before multiplying, so the product is computed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// With 10 MiB missing and a 100 MiB disk this gives 10 + 110 + 8 = 128 MiB; without a disk, 18
// MiB. A negative count is taken as 0.
std::uint64_t SpaceNeeded(std::int64_t missingBytes, std::uint64_t diskBytes) {
  const std::uint64_t missing = missingBytes > 0 ? static_cast<std::uint64_t>(missingBytes) : 0;
  // The merge writes the new disk whole (old entries and new files) before the old goes.
  return missing + (diskBytes > 0 ? diskBytes + missing : 0) + kFreeSpaceMargin;
}

std::optional<std::uint64_t> RoomLacking(const std::string& updatePath, std::int64_t missingBytes,
                                         bool withDisk) {
  auto free = FreeSpace(updatePath);
  if (!free || *free >= kFreeSpaceMargin) return std::nullopt;
  std::uint64_t disk = 0;
  if (withDisk) {
    std::error_code ec;
    disk = std::filesystem::file_size(updatePath + std::string(Versions::Dataname), ec);
    // On error file_size returns the largest value, which would wrap the sum; a missing disk
    // counts as none.
    if (ec) disk = 0;
  }
  return SpaceNeeded(missingBytes, disk);
}

}  // namespace hearth::resfw
