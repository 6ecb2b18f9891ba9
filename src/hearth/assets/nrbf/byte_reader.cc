/*
 * Decodes length-prefixed strings and single UTF-8 characters, and builds the truncation error.
 * Both decoders take their bytes through U8, so running out of input fails there. Malformed data
 * is reported at the item's first byte instead.
 */
#include "hearth/assets/nrbf/byte_reader.h"

namespace hearth::nrbf {

void ByteReader::FailTruncated(std::size_t n, const char* what) const {
  Fail(std::string("truncated ") + what + ": needs " + std::to_string(n) + " bytes, " +
       std::to_string(remaining()) + " left");
}

std::string_view ByteReader::StringView(const char* what) {
  const std::size_t start = pos_;
  std::uint32_t length = 0;
  for (int i = 0;; ++i) {
    std::uint8_t b = U8(what);
    // The fifth byte may add only bits 28 to 30. The mask also bars its continuation bit, so the
    // loop ends here at the latest. Bytes AC 02 give 0x2C + (2 << 7) = 300.
    if (i == 4 && (b & 0xF8) != 0) FailAt(start, std::string("malformed length of ") + what);
    length |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  if (length > remaining()) {
    FailAt(start, std::string(what) + " of " + std::to_string(length) +
                      " bytes runs past the end (" + std::to_string(remaining()) + " left)");
  }
  std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
  pos_ += length;
  return s;
}

char32_t ByteReader::Utf8Char(const char* what) {
  const std::size_t start = pos_;
  std::uint8_t lead = U8(what);
  int extra = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07;
  } else {
    FailAt(start, std::string("invalid UTF-8 in ") + what);
  }
  for (int i = 0; i < extra; ++i) {
    std::uint8_t b = U8(what);
    if ((b & 0xC0) != 0x80) FailAt(start, std::string("invalid UTF-8 in ") + what);
    code = (code << 6) | (b & 0x3F);
  }
  // Smallest code for each count of extra bytes, which rejects overlong forms: C0 80 decodes to 0,
  // below 0x80.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (code < kMin[extra] || code > 0x10FFFF) {
    FailAt(start, std::string("invalid UTF-8 in ") + what);
  }
  return code;
}

}  // namespace hearth::nrbf
