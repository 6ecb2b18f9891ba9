/*
 * Copies a received frame into a fixed head and a body, and decodes the head's two integers on
 * demand.
 */
#include "hearth/net/byte_code.h"

#include <algorithm>

#include "hearth/net/wire_format.h"

namespace hearth {

ByteCode::ByteCode() : body(kDefaultBodySize, 0) {}

std::optional<ByteCode> ByteCode::FromFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() < kServerHeaderSize) return std::nullopt;
  ByteCode code;
  // Skips the 4-byte length field, so head[0] is frame byte 4.
  std::copy(frame.begin() + 4, frame.begin() + kServerHeaderSize, code.head.begin());
  // Without body bytes the constructor's zero-filled body stays, and getLength gives 8 + 1024 =
  // 1032.
  if (frame.size() > kServerHeaderSize)
    code.body.assign(frame.begin() + kServerHeaderSize, frame.end());
  return code;
}

std::int32_t ByteCode::getTypeId() const {
  return GetInt32LE(head.data());
}

std::int32_t ByteCode::getErrorCode() const {
  return GetInt32LE(head.data() + 4);
}

}  // namespace hearth
