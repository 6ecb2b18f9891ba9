/*
 * Fills placeholders in one pass from left to right; inserted text is not scanned again, so an
 * argument holding "{0}" stays literal.
 */
#include "hearth/update/update_text.h"

namespace hearth::resfw {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      std::size_t j = i + 1;
      std::size_t index = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
        index = index * 10 + static_cast<std::size_t>(pattern[j++] - '0');
      // With one argument, "{0}" is replaced, while "{1}", "{}" and an unclosed "{0" are copied as
      // written.
      if (j > i + 1 && j < pattern.size() && pattern[j] == '}' && index < args.size()) {
        out += *(args.begin() + index);
        i = j;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace hearth::resfw
