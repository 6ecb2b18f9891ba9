/*
 * Converts an extra list between its text and its version and files, and builds the relative paths
 * belonging to a package number. ParseExtraList throws at the first bad line, while the two
 * version readers answer 0 for what they cannot read, so a missing list looks the same as version
 * 0.
 */
#include "hearth/update/extra_list.h"

#include "hearth/update/binary_io.h"
#include "hearth/update/file_io.h"
#include "hearth/update/text_lines.h"

namespace hearth::resfw {

ExtraList ParseExtraList(std::string_view text) {
  text = SkipBom(text);
  if (!IsValidUtf8(text)) throw FormatError("extra list: invalid UTF-8");
  auto lines = SplitLines(text);
  if (lines.empty()) throw FormatError("extra list: empty");
  ExtraList list;
  auto version = ParseDecimal<std::int32_t>(lines[0]);
  if (!version) throw FormatError("extra list: line 1 is not a decimal version");
  list.version = *version;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) continue;
    // The size follows the last space, so a name may itself contain spaces: "a b 12" gives "a b"
    // and 12. A position of 0 would mean an empty name and is refused.
    auto sp = line.rfind(' ');
    auto size = sp == std::string_view::npos ? std::nullopt
                                             : ParseDecimal<std::int64_t>(line.substr(sp + 1));
    if (!size || *size < 0 || sp == 0)
      throw FormatError("extra list: line " + std::to_string(i + 1) + " is not \"name size\"");
    list.files.push_back({std::string(line.substr(0, sp)), *size});
  }
  return list;
}

// Looks at nothing after the first line, so a list with damaged entries still answers its version.
std::int32_t ParseExtraListVersion(std::string_view text) {
  auto lines = SplitLines(SkipBom(text));
  if (lines.empty()) return 0;
  return ParseDecimal<std::int32_t>(lines[0]).value_or(0);
}

std::int32_t ReadExtraListVersion(const std::string& path) {
  std::string text;
  std::error_code ec;
  if (!ReadFileBytes(path, text, ec)) return 0;
  return ParseExtraListVersion(text);
}

std::string ExtraListText(const ExtraList& list) {
  std::string out = std::to_string(list.version) + "\n";
  for (const auto& f : list.files) out += f.name + " " + std::to_string(f.size) + "\n";
  return out;
}

std::string ExtraListPath(std::int32_t package) {
  return "extra/" + std::to_string(package) + "/extra_version";
}

// Package 7 and name "tree" give "extra/7/tree.kiln3d".
std::string ExtraFilePath(std::int32_t package, std::string_view name) {
  return "extra/" + std::to_string(package) + "/" + std::string(name) + ".kiln3d";
}

}  // namespace hearth::resfw
