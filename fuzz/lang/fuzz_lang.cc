// libFuzzer entry for the language-file reader (hearth::ByteReader). The input is the file.
// Checks: every line ReadLine answers lies inside the input, starts at a byte of 0x20 or more
// and holds no CR or LF, and the lines cover the input in order; ReadDictionary answers
// exactly the table of a separate model of the format (byte-order mark, control bytes at a
// line's start, comments, the first "=", trimming of ASCII, no-break and ideographic spaces,
// "\n" escapes, the later key winning).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "hearth/ui/byte_reader.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

bool OnlyControlBytes(const char* from, const char* to) {
  for (; from < to; ++from)
    if (static_cast<unsigned char>(*from) >= 0x20) return false;
  return true;
}

// Between two lines (and around them) only control bytes are skipped.
void CheckLines(std::string_view input) {
  hearth::ByteReader reader(input);
  const char* last = input.data();
  while (auto line = reader.ReadLine()) {
    if (line->data() < last || line->data() + line->size() > input.data() + input.size())
      Fail("a line outside the input or out of order");
    if (line->empty() || static_cast<unsigned char>(line->front()) < 0x20)
      Fail("a line starting with a control byte");
    if (line->find_first_of("\r\n") != std::string_view::npos) Fail("a line holding its end");
    if (!OnlyControlBytes(last, line->data())) Fail("text skipped between lines");
    last = line->data() + line->size();
  }
  if (!OnlyControlBytes(last, input.data() + input.size())) Fail("text skipped at the end");
  if (reader.canRead()) Fail("no line left but bytes unread");
}

std::size_t Blank(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (std::string_view(" \t\v\f").find(s[i]) != std::string_view::npos) return 1;
  if (s.compare(i, 2, "\xC2\xA0") == 0) return 2;
  if (s.compare(i, 3, "\xE3\x80\x80") == 0) return 3;
  return 0;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0;
  while (std::size_t n = Blank(s, b)) b += n;
  s.remove_prefix(b);
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
      if (Blank(s, s.size() - n) == n) {
        s.remove_suffix(n);
        again = true;
        break;
      }
  }
  return std::string(s);
}

hearth::TextTable Model(std::string_view input) {
  hearth::TextTable table;
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  std::size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && static_cast<unsigned char>(input[i]) < 0x20) ++i;
    if (i == input.size()) break;
    std::size_t end = input.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(i, end - i);
    i = end + 1;
    if (line.substr(0, 2) == "//") continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq == line.size() - 1) continue;
    std::string value = Trim(line.substr(eq + 1)), text;
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (value.compare(k, 2, "\\n") == 0) {
        text += '\n';
        ++k;
      } else {
        text += value[k];
      }
    }
    table[Trim(line.substr(0, eq))] = text;
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckLines(input);
  auto table = hearth::ByteReader(input).ReadDictionary();
  if (table != Model(input)) Fail("the table differs from the model");
  // The same bytes read through the owning overload answer the same table.
  if (hearth::ByteReader::ReadDictionary(std::string(input)) != table)
    Fail("the two readers differ");
  return 0;
}
