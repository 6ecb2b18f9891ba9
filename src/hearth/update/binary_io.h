#pragma once
// Little-endian readers and writers for the binary files of the update system, with strings
// in the 7-bit length-prefixed UTF-8 encoding (an unsigned LEB128 byte length of one to five
// bytes, then the bytes). The reader works over bytes already in memory and checks every
// length against what is left, so a malformed file becomes a FormatError, never an
// over-read or a huge allocation. Not thread-safe; one reader per buffer.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hearth::resfw {

// A file that does not follow its format. The message says what is wrong and where.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);

class BinaryReader {
 public:
  explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::int32_t ReadInt32();
  [[nodiscard]] std::int64_t ReadInt64();
  // Throws FormatError on a prefix over five bytes, a length past the end or bad UTF-8.
  [[nodiscard]] std::string ReadString();

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  void Need(std::size_t n, const char* what) const;
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class BinaryWriter {
 public:
  void WriteInt32(std::int32_t v);
  void WriteInt64(std::int64_t v);
  void WriteString(std::string_view s);

  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Bytes of a string viewed as unsigned, for the hashing and reading helpers.
inline std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace hearth::resfw
