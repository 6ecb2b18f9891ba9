#pragma once
// Bounds-checked little-endian reading of a byte span, with the format's length-prefixed
// strings. Every read checks the bytes left first; a failure throws DecodeFailure carrying the
// offset, which the decoder turns into an Error at its edge. Not thread-safe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hearth/assets/nrbf/result.h"

namespace hearth::nrbf {

struct DecodeFailure {
  Error error;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  [[noreturn]] void Fail(std::string reason) const { FailAt(pos_, std::move(reason)); }
  [[noreturn]] static void FailAt(std::size_t offset, std::string reason) {
    throw DecodeFailure{Error{offset, std::move(reason)}};
  }

  // Fails unless `n` more bytes are there; `what` names the field in the message.
  void Need(std::size_t n, const char* what) const {
    if (n > remaining()) [[unlikely]]
      FailTruncated(n, what);
  }

  // The fixed-size reads sit in the header: both decoders spend most of their time here.
  std::uint8_t U8(const char* what) {
    Need(1, what);
    return bytes_[pos_++];
  }
  std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Le(2, what)); }
  std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Le(4, what)); }
  std::uint64_t U64(const char* what) { return Le(8, what); }
  std::int32_t I32(const char* what) { return static_cast<std::int32_t>(U32(what)); }
  std::int64_t I64(const char* what) { return static_cast<std::int64_t>(U64(what)); }
  // A 7-bit length prefix (1-5 bytes, at most 2^31-1) and that many bytes.
  std::string String(const char* what) { return std::string(StringView(what)); }
  // The same, as a view into the input.
  std::string_view StringView(const char* what);
  // One UTF-8 encoded character, as a Char member is written.
  char32_t Utf8Char(const char* what);

 private:
  [[noreturn]] void FailTruncated(std::size_t n, const char* what) const;
  std::uint64_t Le(int n, const char* what) {
    Need(static_cast<std::size_t>(n), what);
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes_[pos_ + i];
    pos_ += static_cast<std::size_t>(n);
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace hearth::nrbf
