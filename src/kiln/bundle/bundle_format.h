#pragma once
// The `.kiln3d` bundle file: a header, an entry table and the entries' data, little-endian.
//
//   0   8 bytes  magic "KILN3D\0\1"
//   8   u32      entry count
//   12  u32      table size in bytes
//   16  table    per entry: u16 path length, path (UTF-8), u8 asset type, u64 data offset
//                (from the start of the bundle), u64 data size
//   ..  data
//
// The table is read whole and checked against the bundle's size before any data is read, so a
// damaged file is an error, never a large allocation. docs/bundle-format.md has the details.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/bundle/asset_type.h"

namespace kiln {

inline constexpr char kBundleMagic[8] = {'K', 'I', 'L', 'N', '3', 'D', '\0', '\1'};
inline constexpr size_t kBundleHeaderSize = 16;

struct BundleEntry {
  std::string path;
  AssetType type = AssetType::TextAsset;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Parses the header (exactly kBundleHeaderSize bytes): the table size, or the error text.
struct BundleHeader {
  std::uint32_t count = 0;
  std::uint32_t tableSize = 0;
};
[[nodiscard]] std::optional<std::string> ParseBundleHeader(std::span<const std::uint8_t> bytes,
                                                           BundleHeader& out);

// Parses the table; every entry must lie inside `bundleSize`.
[[nodiscard]] std::optional<std::string> ParseBundleTable(std::span<const std::uint8_t> table,
                                                          const BundleHeader& header,
                                                          std::uint64_t bundleSize,
                                                          std::vector<BundleEntry>& out);

// Builds a bundle image from entries (path, type, bytes), in the order given.
class BundleWriter {
 public:
  void Add(std::string path, AssetType type, std::vector<std::uint8_t> bytes);
  void Add(std::string path, AssetType type, std::string_view text);
  [[nodiscard]] std::vector<std::uint8_t> Build() const;
  // Writes the image to `path` (through a temporary file renamed into place).
  [[nodiscard]] std::optional<std::string> WriteFile(const std::string& path) const;

 private:
  struct Item {
    std::string path;
    AssetType type;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Item> items_;
};

}  // namespace kiln
