/*
 * Collects the bytes of a stream in a growing buffer that bytes() exposes for reading or moving
 * out.
 */
#pragma once
// Little-endian appending to a byte buffer, with the format's 7-bit length-prefixed strings.
// Not thread-safe.

#include <cstdint>
#include <string_view>
#include <vector>

namespace hearth::nrbf {

class ByteWriter {
 public:
  void U8(std::uint8_t v) { out_.push_back(v); }
  void I32(std::int32_t v) { Le(static_cast<std::uint32_t>(v), 4); }
  void I64(std::int64_t v) { Le(static_cast<std::uint64_t>(v), 8); }
  void String(std::string_view s) {
    auto n = static_cast<std::uint32_t>(s.size());
    // The low seven bits go first, with the high bit set while more follow: 300 becomes AC 02. The
    // do loop makes an empty string still write its zero length.
    do {
      std::uint8_t b = n & 0x7F;
      n >>= 7;
      U8(n != 0 ? (b | 0x80) : b);
    } while (n != 0);
    out_.insert(out_.end(), s.begin(), s.end());
  }

  std::vector<std::uint8_t>& bytes() { return out_; }

 private:
  void Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::vector<std::uint8_t> out_;
};

}  // namespace hearth::nrbf
