#pragma once
// Reassembly of the incoming byte stream into server frames. Bytes are pushed as they arrive;
// `split` cuts every frame whose bytes have all arrived, each as its 4-byte length field
// followed by that many bytes, in stream order. A partial frame or length field stays pending
// across pushes. A length field that is negative or above the limit makes the stream invalid:
// nothing more is cut from it, and the owner is expected to drop the connection. Consumed
// bytes are discarded after every split, so a stream that never drains completely does not
// grow the buffer. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hearth {

class ByteArrayBuffer {
 public:
  static constexpr std::int32_t kDefaultMaxLength = 16 * 1024 * 1024;

  explicit ByteArrayBuffer(std::int32_t maxLength = kDefaultMaxLength) : maxLength_(maxLength) {}

  void pushByteArray(std::span<const std::uint8_t> ba);
  // The frames completed since the last split; empty when none.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> split();
  void clear();

  [[nodiscard]] bool invalid() const { return invalid_; }
  // The offending length field while invalid.
  [[nodiscard]] std::int32_t invalidLength() const { return invalidLength_; }

 private:
  void readLength(std::size_t p);
  [[nodiscard]] bool frameComplete() const {
    return hasLength && buffer.size() - afterLength >= static_cast<std::size_t>(length);
  }

  std::int32_t maxLength_;
  std::vector<std::uint8_t> buffer;
  std::int32_t length = 0;
  bool hasLength = false;
  std::size_t afterLength = 0;
  bool invalid_ = false;
  std::int32_t invalidLength_ = 0;
};

}  // namespace hearth
