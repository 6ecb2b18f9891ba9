/*
 * Cuts text into lines that are views of the caller's buffer, which must outlive them. SplitLines
 * leaves a byte-order mark in place; SkipBom removes it.
 */
#include "hearth/update/text_lines.h"

namespace hearth::resfw {

std::string_view SkipBom(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Takes CR LF as one end: "a\r\nb" gives two lines.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace hearth::resfw
