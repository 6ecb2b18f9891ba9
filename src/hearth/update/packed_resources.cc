/*
 * Keeps the index entries by name and copies one bundle's byte range out of its pack, checking the
 * range against the pack's size before reading.
 */
#include "hearth/update/packed_resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "hearth/update/binary_io.h"

namespace fs = std::filesystem;

namespace hearth::resfw {

void PackedResources::Add(PackedEntry entry) {
  // The key needs its own copy, since the entry moved in as the value keeps its name.
  std::string name = entry.name;
  entries_.insert_or_assign(std::move(name), std::move(entry));
}

const PackedEntry* PackedResources::Find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> PackedResources::ReadEncrypted(const std::string& basePath,
                                                         std::string_view name) {
  const PackedEntry* entry = Find(name);
  if (!entry) throw std::out_of_range("not in the packed index: " + std::string(name));
  const std::int64_t offset = entry->offset;
  const std::int64_t length = entry->length;
  // Joined without a separator, so `basePath` must bring its own trailing slash.
  const std::string path = basePath + entry->pack;
  std::error_code ec;
  auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
  if (ec) throw std::system_error(ec, "cannot read " + path);
  // Subtracting avoids overflow in offset + length: with size 100 and offset 90, length 20 exceeds
  // the 10 left and throws.
  if (offset > size || length > size - offset)
    throw FormatError(std::string(name) + " lies outside its pack " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot open " + path);
  in.seekg(offset);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(length));
  std::int64_t left = length;
  // A length of 10000 is read as 4096, 4096 and 1808 bytes; zero skips the loop and returns an
  // empty image. `buffer_` is shared by all calls on this object, so they must not overlap.
  while (left > 0) {
    auto n = static_cast<std::streamsize>(std::min<std::int64_t>(left, buffer_.size()));
    in.read(buffer_.data(), n);
    if (in.gcount() != n) throw FormatError(std::string(name) + ": pack " + path + " ended early");
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + n);
    left -= n;
  }
  return out;
}

}  // namespace hearth::resfw
