/*
 * Cuts borrowed bytes into lines and builds a sorted key-value table from them. ReadDictionary
 * pulls lines through ReadLine, which moves one shared offset forward, so a second call on the
 * same reader finds nothing left. Lines are views into the caller's bytes, while keys and values
 * are copies that may outlive them.
 */
#include "hearth/ui/byte_reader.h"

namespace hearth {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ASCII blanks plus the no-break and ideographic spaces that hand-edited Chinese files carry.
std::size_t BlankAt(std::string_view s, std::size_t i) {
  // Needs i < s.size(). The result is the blank's length in bytes, or 0; substr shortens near the
  // end, so a cut-off sequence does not match.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
  if (s.substr(i, 2) == "\xC2\xA0") return 2;
  if (s.substr(i, 3) == "\xE3\x80\x80") return 3;
  return 0;
}

// Steps back one, two and three bytes and accepts only a blank that ends exactly at `end`. In "a
// b" the space two bytes back has length 1, so "b" is kept.
std::size_t BlankBefore(std::string_view s, std::size_t end) {
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
    if (end >= n && BlankAt(s, end - n) == n) return n;
  return 0;
}

std::string_view Trim(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end)
    if (std::size_t n = BlankAt(s, begin))
      begin += n;
    else
      break;
  while (end > begin)
    if (std::size_t n = BlankBefore(s, end))
      end -= n;
    else
      break;
  return s.substr(begin, end - begin);
}

// A backslash before anything but n stays as it is, also at the end. Two backslashes and an n give
// one backslash and a line break.
std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

// The unsigned cast matters: where char is signed, UTF-8 bytes are negative and would be skipped
// as control bytes. Blank lines vanish in this skip, so a returned line is never empty.
std::optional<std::string_view> ByteReader::ReadLine() {
  while (offset_ < bytes_.size() && static_cast<unsigned char>(bytes_[offset_]) < 0x20) ++offset_;
  if (offset_ >= bytes_.size()) return std::nullopt;
  const std::size_t start = offset_;
  while (offset_ < bytes_.size() && bytes_[offset_] != '\r' && bytes_[offset_] != '\n') ++offset_;
  std::string_view line = bytes_.substr(start, offset_ - start);
  // Steps over one terminator byte; the LF of a CR LF pair falls to the next call's skip.
  if (offset_ < bytes_.size()) ++offset_;
  return line;
}

TextTable ByteReader::ReadDictionary() {
  TextTable table;
  // A byte-order mark would otherwise become part of the first key, which then never matches.
  if (offset_ == 0 && bytes_.starts_with(kBom)) offset_ = kBom.size();
  while (auto line = ReadLine()) {
    if (line->starts_with("//")) continue;
    const std::size_t eq = line->find('=');
    // Tested before trimming, so "a= " passes and stores an empty value. "a=b=c" gives key "a" and
    // value "b=c".
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == line->size()) continue;
    std::string key(Trim(line->substr(0, eq)));
    table.insert_or_assign(std::move(key), Unescape(Trim(line->substr(eq + 1))));
  }
  return table;
}

TextTable ByteReader::ReadDictionary(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  return ByteReader(*bytes).ReadDictionary();
}

}  // namespace hearth
