/*
 * Turns integers and strings into bytes and back by shifting one byte at a time, so the result
 * does not depend on the processor's byte order. The reader checks what is left before it touches
 * the bytes, then moves pos_ past what it consumed; a shortfall throws FormatError. ReadString and
 * WriteString share one prefix format, so a change to one must be matched in the other.
 */
#include "hearth/update/binary_io.h"

namespace hearth::resfw {

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must fit together: with extra = 2, three bytes have to
    // remain, so an end - p of 2 fails here before the loop can read past the end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused, while C3
    // A9 gives (3 << 6) | 0x29 = 0xE9 and passes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

void BinaryReader::Need(std::size_t n, const char* what) const {
  if (remaining() < n)
    throw FormatError("truncated at byte " + std::to_string(pos_) + ": " + what + " needs " +
                      std::to_string(n) + " bytes, " + std::to_string(remaining()) + " left");
}

std::int32_t BinaryReader::ReadInt32() {
  Need(4, "int32");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
  pos_ += 4;
  return static_cast<std::int32_t>(v);
}

std::int64_t BinaryReader::ReadInt64() {
  Need(8, "int64");
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
  pos_ += 8;
  return static_cast<std::int64_t>(v);
}

std::string BinaryReader::ReadString() {
  const std::size_t start = pos_;
  // Five groups of seven bits can fill 35 bits, so the sum is kept in 64 and the range check below
  // sees a too large value, not a wrapped one.
  std::uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (i == 5)
      throw FormatError("string at byte " + std::to_string(start) +
                        ": length prefix longer than five bytes");
    Need(1, "string length");
    std::uint8_t b = bytes_[pos_++];
    // Low group first: AC 02 gives 0x2C + (2 << 7) = 300.
    length |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (!(b & 0x80)) break;
  }
  if (length > 0x7FFFFFFF)
    throw FormatError("string at byte " + std::to_string(start) + ": length " +
                      std::to_string(length) + " out of range");
  if (length > remaining())
    throw FormatError("string at byte " + std::to_string(start) + ": length " +
                      std::to_string(length) + " past the end of the file");
  std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
  if (!IsValidUtf8(s))
    throw FormatError("string at byte " + std::to_string(start) + ": invalid UTF-8");
  pos_ += length;
  return s;
}

void BinaryWriter::WriteInt32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void BinaryWriter::WriteInt64(std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void BinaryWriter::WriteString(std::string_view s) {
  auto n = static_cast<std::uint32_t>(s.size());
  // 300 is written as AC 02; an empty string still gets one zero byte.
  while (n >= 0x80) {
    out_.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out_.push_back(static_cast<char>(n));
  out_.append(s);
}

}  // namespace hearth::resfw
