#pragma once
// The packed-resource index: after AES decryption, UTF-8 lines of "name pack offset length".
// Each range [offset, offset + length) of a pack file is one encrypted bundle image. Codec
// only; pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/runtime/result.h"

namespace hearth::resfw {

struct PackedEntry {
  std::string name;
  std::string pack;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

struct PackedIndexParse {
  std::vector<PackedEntry> entries;  // those read before any error
  Status status;                     // ok when the whole text was read
};

// Pieces between CR/LF with fewer than three space-separated fields are skipped; a piece with
// exactly three fields, a bad or negative number, or bad UTF-8 stops with an error `status`.
[[nodiscard]] PackedIndexParse ParsePackedIndex(std::string_view text);
[[nodiscard]] std::string PackedIndexText(const std::vector<PackedEntry>& entries);

// The number of pack files and their base names before hashing ("1" ... "19").
inline constexpr int ResNum = 19;

}  // namespace hearth::resfw
