/*
 * Cuts a byte stream into length-prefixed frames. pushByteArray appends and tries to read the
 * pending length; split copies out the complete frames, reading the next length after each one,
 * and then erases the consumed bytes. afterLength is the next unconsumed position: the length
 * field while none is known, the payload once hasLength is set. An invalid buffer ignores pushes
 * until clear is called.
 */
#include "hearth/net/byte_array_buffer.h"

#include <cstring>

namespace hearth {

void ByteArrayBuffer::pushByteArray(std::span<const std::uint8_t> ba) {
  if (invalid_) return;
  buffer.insert(buffer.end(), ba.begin(), ba.end());
  readLength(afterLength);
}

void ByteArrayBuffer::readLength(std::size_t p) {
  // The size comparison comes before the subtraction, which is unsigned and would wrap.
  if (hasLength || invalid_ || buffer.size() < p || buffer.size() - p < 4) return;
  std::uint32_t raw = static_cast<std::uint32_t>(buffer[p]) |
                      static_cast<std::uint32_t>(buffer[p + 1]) << 8 |
                      static_cast<std::uint32_t>(buffer[p + 2]) << 16 |
                      static_cast<std::uint32_t>(buffer[p + 3]) << 24;
  // The bytes FF FF FF FF become -1 here and fail the range check.
  auto value = static_cast<std::int32_t>(raw);
  if (value < 0 || value > maxLength_) {
    invalid_ = true;
    invalidLength_ = value;
    return;
  }
  length = value;
  hasLength = true;
  afterLength = p + 4;
}

std::vector<std::vector<std::uint8_t>> ByteArrayBuffer::split() {
  std::vector<std::vector<std::uint8_t>> bag;
  // With 03 00 00 00 41 42 pending the loop does not run: the length 3 is kept, its four bytes are
  // erased below, and a later 43 completes the frame.
  while (frameComplete()) {
    std::vector<std::uint8_t> tempBag(static_cast<std::size_t>(length) + 4);
    auto raw = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) tempBag[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    if (length > 0)
      std::memcpy(tempBag.data() + 4, buffer.data() + afterLength,
                  static_cast<std::size_t>(length));
    afterLength += static_cast<std::size_t>(length);
    length = 0;
    hasLength = false;
    bag.push_back(std::move(tempBag));
    readLength(afterLength);
  }
  // Drop what has been consumed; a pending length field was consumed into `length`.
  if (afterLength > 0) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(afterLength));
    afterLength = 0;
  }
  return bag;
}

void ByteArrayBuffer::clear() {
  buffer.clear();
  buffer.shrink_to_fit();
  length = 0;
  hasLength = false;
  afterLength = 0;
  invalid_ = false;
  invalidLength_ = 0;
}

}  // namespace hearth
