#pragma once
// The version store's packed initial resources: the index read from the update path's "index"
// (one PackedEntry per bundle name: its pack, offset and length) and the reads of one bundle
// image from its pack. Owned by the version store; main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/update/packed_index.h"

namespace hearth::resfw {

class PackedResources {
 public:
  // A later entry of the same name replaces the earlier one.
  void Add(PackedEntry entry);
  [[nodiscard]] const PackedEntry* Find(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return Find(name) != nullptr; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // The still encrypted image of `name` from its pack under `basePath`. Throws
  // std::out_of_range for a name not in the index, FormatError for a range outside the pack
  // and std::system_error when the pack cannot be read.
  [[nodiscard]] std::vector<std::uint8_t> ReadEncrypted(const std::string& basePath,
                                                        std::string_view name);

 private:
  std::map<std::string, PackedEntry, std::less<>> entries_;
  std::array<char, 4096> buffer_{};
};

}  // namespace hearth::resfw
