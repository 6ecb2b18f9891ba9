#pragma once
// Room on the update path's file system. The query is a seam (class-level state of the
// current runtime) so tests can stand in a full disk; by default it asks statvfs for the
// bytes an unprivileged writer may use. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hearth::resfw {

// Free bytes of the file system holding `path`; nullopt when it cannot be asked.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// Null restores the statvfs query.
void SetFreeSpaceQuery(FreeSpaceQuery query);
[[nodiscard]] std::optional<std::uint64_t> FreeSpace(const std::string& path);

// Room an update needs: the bytes still missing, the room of a new disk written beside the old
// one when the disk is merged (`diskBytes`, 0 without the disk) and a fixed margin for the
// lists and the file system's own blocks.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{8} << 20;
[[nodiscard]] std::uint64_t SpaceNeeded(std::int64_t missingBytes, std::uint64_t diskBytes);

// When the file system of `updatePath` has less room left than the margin, the room the
// update needs from here (`missingBytes` still to fetch, and the disk "res" there when
// `withDisk`); else nullopt. A write of the update that failed on such a file system failed
// for lack of room: the player must free space, checking the network would not help.
[[nodiscard]] std::optional<std::uint64_t> RoomLacking(const std::string& updatePath,
                                                       std::int64_t missingBytes, bool withDisk);

}  // namespace hearth::resfw
