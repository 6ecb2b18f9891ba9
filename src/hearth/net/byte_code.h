#pragma once
// One decoded server frame: the 8-byte head (message id, error code) and the body. A frame
// with no body bytes carries the default body of 1024 zero bytes, as the scripts expect.
// Plain value.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hearth {

class ByteCode {
 public:
  static constexpr std::size_t kDefaultBodySize = 1024;

  ByteCode();

  // Decodes a frame as cut from the stream (length field included); none when it is shorter
  // than the 12-byte header.
  [[nodiscard]] static std::optional<ByteCode> FromFrame(std::span<const std::uint8_t> frame);

  [[nodiscard]] std::int32_t getTypeId() const;
  [[nodiscard]] std::int32_t getErrorCode() const;
  [[nodiscard]] std::size_t getLength() const { return head.size() + body.size(); }

  std::array<std::uint8_t, 8> head{};
  std::vector<std::uint8_t> body;
};

}  // namespace hearth
