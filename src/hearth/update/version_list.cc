/*
 * Reads and writes the version list and the virtual disk header, which share one record format
 * behind an int32 count. ReadRecords serves both parsers; the disk parser then derives each
 * entry's offset from the lengths before it. ReadDiskHeaderFile runs that parser on a growing
 * prefix of the file.
 */
#include "hearth/update/version_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "hearth/update/binary_io.h"

namespace hearth::resfw {
namespace {

std::vector<VFile> ReadRecords(BinaryReader& r) {
  const std::size_t at = r.position();
  std::int32_t n = r.ReadInt32();
  if (n < 0) throw FormatError("negative entry count " + std::to_string(n));
  // Checked before reserve, so a corrupt count cannot request a huge allocation; the 64-bit
  // product cannot overflow for an int32 count.
  if (static_cast<std::uint64_t>(n) * VFile::kMinStoredSize > r.remaining())
    throw FormatError("entry count " + std::to_string(n) + " at byte " + std::to_string(at) +
                      " is larger than the file can hold");
  std::vector<VFile> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    VFile f;
    f.id = i;
    f.Deserialize(r);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

VersionList ParseVersionList(std::span<const std::uint8_t> bytes) {
  BinaryReader r(bytes);
  VersionList list;
  list.version = r.ReadInt32();
  list.entries = ReadRecords(r);
  // Ids are positions in a disk header; a version list does not use them and resets them to 0.
  for (auto& e : list.entries) e.id = 0;
  return list;
}

std::int32_t ParseVersionListVersion(std::span<const std::uint8_t> bytes) {
  BinaryReader r(bytes);
  return r.ReadInt32();
}

std::string SerializeVersionList(const VersionList& list) {
  BinaryWriter w;
  w.WriteInt32(list.version);
  w.WriteInt32(static_cast<std::int32_t>(list.entries.size()));
  for (const auto& e : list.entries) e.Serialize(w);
  return w.Take();
}

DiskHeader ParseDiskHeader(std::span<const std::uint8_t> bytes, std::int64_t fileSize) {
  BinaryReader r(bytes);
  DiskHeader h;
  h.entries = ReadRecords(r);
  h.dataStart = static_cast<std::int64_t>(r.position());
  std::int64_t total = 0;
  for (auto& e : h.entries) {
    // Compares with the space still left instead of adding len to the total, so a huge length
    // cannot overflow. With fileSize 1000, dataStart 100 and lengths 300 and 700, the first entry
    // gets offset 100 and leaves 600, so the second throws.
    if (e.len > fileSize - h.dataStart - total)
      throw FormatError("entry " + std::to_string(e.id) + " (" + e.name +
                        ") runs past the end of the disk");
    e.offset = h.dataStart + total;
    total += e.len;
  }
  h.dataLength = total;
  return h;
}

std::string SerializeDiskHeader(const std::vector<VFile>& entries) {
  BinaryWriter w;
  w.WriteInt32(static_cast<std::int32_t>(entries.size()));
  for (const auto& e : entries) e.Serialize(w);
  return w.Take();
}

DiskHeader ReadDiskHeaderFile(const std::string& path) {
  std::error_code ec;
  auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  if (ec) throw std::system_error(ec, "cannot read " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot open " + path);
  // The header is small next to the data: read a prefix, and more only when it is cut short.
  std::int64_t want = std::min<std::int64_t>(size, 64 * 1024);
  std::string buf;
  while (true) {
    buf.resize(static_cast<std::size_t>(want));
    in.clear();
    in.seekg(0);
    in.read(buf.data(), want);
    if (in.gcount() != want)
      throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path);
    try {
      // Takes the whole disk's size, not the prefix length, because the entries' data lies mostly
      // beyond the prefix.
      return ParseDiskHeader(AsBytes(buf), size);
    } catch (const FormatError&) {
      // A cut-off header fails just like a malformed one, so the error counts only once the whole
      // file has been read. Until then the prefix grows from 64 KiB to 256 KiB, 1 MiB and so on,
      // capped at the file size, and is parsed again from the start.
      if (want == size) throw;
      want = std::min(size, want * 4);
    }
  }
}

}  // namespace hearth::resfw
