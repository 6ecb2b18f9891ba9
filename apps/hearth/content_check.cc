#include "hearth/content_check.h"

#include <fstream>
#include <vector>

#include "hearth/update/crc32.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/versions.h"

namespace fs = std::filesystem;

namespace hearth::client {
namespace {

FileCheck WrongLength(std::int64_t length, const resfw::VFile& entry) {
  return {FileCheck::State::Damaged,
          "length " + std::to_string(length) + ", expected " + std::to_string(entry.len)};
}

FileCheck CompareCrc(const std::string& crc, const resfw::VFile& entry) {
  // Crc32OfRange signals a failed read with an empty text, so this test must come before the
  // comparison.
  if (crc.empty()) return {FileCheck::State::Damaged, "cannot be read"};
  if (!resfw::EqualsIgnoreCase(crc, entry.hash))
    return {FileCheck::State::Damaged, "CRC-32 " + crc + ", expected " + entry.hash};
  return {FileCheck::State::Sound, {}};
}

// `length` is what the source holds. Once it equals the listed length, it also bounds the range to
// hash.
FileCheck CheckBytes(const fs::path& path, std::uint64_t offset, std::int64_t length,
                     const resfw::VFile& entry) {
  if (length != entry.len) return WrongLength(length, entry);
  return CompareCrc(Crc32OfRange(path, offset, static_cast<std::uint64_t>(length)), entry);
}

}  // namespace

FileCheck CheckPackedFile(const resfw::VFile& entry) {
  if (!resfw::Versions::state().packed.contains(entry.name)) return {};
  std::vector<std::uint8_t> bytes;
  try {
    bytes = resfw::Versions::ReadFromFile(entry.name);
  } catch (const std::exception& e) {
    return {FileCheck::State::Damaged, std::string("cannot be read from its pack: ") + e.what()};
  }
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (length != entry.len) return WrongLength(length, entry);
  return CompareCrc(resfw::HashUtility::GetCRC32Hash(bytes), entry);
}

std::string Crc32OfRange(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  resfw::CRC32 crc;
  std::vector<char> buffer(1 << 16);
  // Hashes in pieces of at most 65,536 bytes, so memory use does not grow with the file: 150,000
  // bytes are read as 65,536, 65,536 and 18,928. A zero length skips the loop and gives the CRC of
  // no bytes.
  while (length > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size()));
    in.read(buffer.data(), want);
    // A short read means the range runs past the end or the read failed; a CRC of part of the
    // range must not be returned.
    if (in.gcount() != want) return {};
    crc.HashCore(
        {reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(want)});
    length -= static_cast<std::uint64_t>(want);
  }
  auto digest = crc.HashFinal();
  return resfw::HashUtility::ToHash(digest);
}

FileCheck CheckLooseFile(const fs::path& path, const resfw::VFile& entry) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  auto size = fs::file_size(path, ec);
  if (ec) return {FileCheck::State::Damaged, "cannot be read"};
  return CheckBytes(path, 0, static_cast<std::int64_t>(size), entry);
}

FileCheck CheckDiskFile(const resfw::VDisk& disk, const resfw::VFile& entry) {
  const resfw::VFile* inDisk = disk.GetFile(entry.name);
  if (!inDisk) return {};
  return CheckBytes(disk.name, static_cast<std::uint64_t>(inDisk->offset), inDisk->len, entry);
}

}  // namespace hearth::client
