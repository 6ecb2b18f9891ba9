/*
 * Converts the decrypted index text to entries and back, rejecting bad UTF-8 before any line is
 * split.
 */
#include "hearth/update/packed_index.h"

#include "hearth/update/binary_io.h"
#include "hearth/update/text_lines.h"

namespace hearth::resfw {

PackedIndexParse ParsePackedIndex(std::string_view text) {
  PackedIndexParse out;
  if (!IsValidUtf8(text)) {
    out.status = Error{"index: invalid UTF-8"};
    return out;
  }
  auto lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> f;
    std::string_view rest = lines[i];
    // Two spaces in a row give an empty field, so "a  5 6" reads as name "a", empty pack, offset
    // 5, length 6.
    while (true) {
      auto sp = rest.find(' ');
      f.push_back(rest.substr(0, sp));
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
    if (f.size() < 3) continue;
    auto offset = ParseDecimal<std::int64_t>(f[2]);
    // A fifth or later field is ignored.
    auto length = f.size() > 3 ? ParseDecimal<std::int64_t>(f[3]) : std::nullopt;
    if (!offset || !length || *offset < 0 || *length < 0) {
      out.status =
          Error{"index: line " + std::to_string(i + 1) + " is not \"name pack offset length\""};
      return out;
    }
    out.entries.push_back({std::string(f[0]), std::string(f[1]), *offset, *length});
  }
  return out;
}

// Fields are written unescaped, so names and packs must hold no spaces: name "a b", pack "1",
// range 0 9 would read back as name "a", pack "b", offset 1, length 0.
std::string PackedIndexText(const std::vector<PackedEntry>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += e.name + " " + e.pack + " " + std::to_string(e.offset) + " " + std::to_string(e.length) +
           "\n";
  return out;
}

}  // namespace hearth::resfw
