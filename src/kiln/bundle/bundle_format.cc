/*
 * Reads and writes the bundle's binary layout. A reader parses the header first, then hands it to
 * ParseBundleTable with the table bytes and the bundle's size, and gets entries whose data ranges
 * lie inside the bundle. BundleWriter collects items and lays them out in the same format. The
 * parsers and WriteFile answer nullopt on success and an error text otherwise.
 */
#include "kiln/bundle/bundle_format.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kiln {
namespace {

// Starts at the highest byte and shifts it up: the bytes 34 12 (hex) give 0x12, then 0x1234. At
// most 8 bytes fit the result.
std::uint64_t ReadLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLE(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<std::string> ParseBundleHeader(std::span<const std::uint8_t> bytes,
                                             BundleHeader& out) {
  if (bytes.size() < kBundleHeaderSize) return std::string("bundle: file shorter than its header");
  // The magic contains a zero byte, where a C string comparison would stop, hence memcmp.
  if (std::memcmp(bytes.data(), kBundleMagic, sizeof kBundleMagic) != 0)
    return std::string("bundle: not a .kiln3d bundle (bad magic)");
  out.count = static_cast<std::uint32_t>(ReadLE(bytes.data() + 8, 4));
  out.tableSize = static_cast<std::uint32_t>(ReadLE(bytes.data() + 12, 4));
  return std::nullopt;
}

std::optional<std::string> ParseBundleTable(std::span<const std::uint8_t> table,
                                            const BundleHeader& header, std::uint64_t bundleSize,
                                            std::vector<BundleEntry>& out) {
  constexpr size_t kMinEntry = 2 + 1 + 8 + 8;
  if (table.size() != header.tableSize) return std::string("bundle: truncated entry table");
  // This comes before the reserve below, so a false count cannot ask for a huge allocation. A
  // table of 38 bytes holds at most 38 / 19 = 2 entries.
  if (header.count > table.size() / kMinEntry)
    return "bundle: entry count " + std::to_string(header.count) + " larger than its table";
  const std::uint64_t dataStart = kBundleHeaderSize + std::uint64_t{header.tableSize};
  out.clear();
  out.reserve(header.count);
  size_t at = 0;
  for (std::uint32_t i = 0; i < header.count; ++i) {
    auto fail = [&](const std::string& why) {
      return "bundle: entry " + std::to_string(i) + " at table offset " + std::to_string(at) +
             ": " + why;
    };
    if (table.size() - at < kMinEntry) return fail("truncated");
    size_t pathLen = ReadLE(table.data() + at, 2);
    // The check above left at least 19 bytes, so taking off 2 cannot wrap. The 17 bytes are the
    // type, offset and size that follow the path.
    if (table.size() - at - 2 < pathLen + 17) return fail("path runs past the table");
    BundleEntry e;
    e.path.assign(reinterpret_cast<const char*>(table.data() + at + 2), pathLen);
    at += 2 + pathLen;
    std::uint8_t type = table[at];
    if (!IsKnownAssetType(type)) return fail("unknown asset type " + std::to_string(type));
    e.type = static_cast<AssetType>(type);
    e.offset = ReadLE(table.data() + at + 1, 8);
    e.size = ReadLE(table.data() + at + 9, 8);
    at += 17;
    if (e.path.empty()) return fail("empty path");
    // Compares the size with the space left, because offset + size could wrap. In a bundle of 100
    // bytes, offset 90 leaves 10, so a size of 20 is refused.
    if (e.offset < dataStart || e.offset > bundleSize || e.size > bundleSize - e.offset)
      return fail("data lies outside the bundle");
    out.push_back(std::move(e));
  }
  if (at != table.size()) return std::string("bundle: entry table has trailing bytes");
  return std::nullopt;
}

void BundleWriter::Add(std::string path, AssetType type, std::vector<std::uint8_t> bytes) {
  items_.push_back({std::move(path), type, std::move(bytes)});
}

void BundleWriter::Add(std::string path, AssetType type, std::string_view text) {
  Add(std::move(path), type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> BundleWriter::Build() const {
  // Data offsets depend on the full table size, so it is summed first. A single entry with the
  // path a.txt takes 2 + 5 + 17 = 24 bytes, which puts its data at 16 + 24 = 40.
  size_t tableSize = 0;
  for (auto& item : items_) tableSize += 2 + item.path.size() + 17;
  std::vector<std::uint8_t> out(kBundleMagic, kBundleMagic + sizeof kBundleMagic);
  WriteLE(out, items_.size(), 4);
  WriteLE(out, tableSize, 4);
  std::uint64_t offset = kBundleHeaderSize + tableSize;
  for (auto& item : items_) {
    WriteLE(out, item.path.size(), 2);
    out.insert(out.end(), item.path.begin(), item.path.end());
    out.push_back(static_cast<std::uint8_t>(item.type));
    WriteLE(out, offset, 8);
    WriteLE(out, item.bytes.size(), 8);
    offset += item.bytes.size();
  }
  // The data must follow in the same order as the table loop, which assigned offsets by running
  // total.
  for (auto& item : items_) out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  return out;
}

std::optional<std::string> BundleWriter::WriteFile(const std::string& path) const {
  auto image = Build();
  std::string temp = path + ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return "bundle: cannot write " + temp;
    f.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
    if (!f.flush()) return "bundle: cannot write " + temp;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return "bundle: cannot replace " + path + ": " + ec.message();
  return std::nullopt;
}

}  // namespace kiln
