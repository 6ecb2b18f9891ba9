#pragma once
// Reassembly of the incoming byte stream into server frames. Bytes are pushed as they arrive;
// every frame whose bytes have all arrived (its 4-byte length field followed by that many
// bytes) is cut at once and waits, in stream order, in the buffer itself: `front` shows the
// oldest without copying it and `pop` drops it, so a frame is copied only where its owner
// decodes it. `split` copies every waiting frame out at once. A partial frame or length field
// stays pending across pushes. A length field that is negative or above the limit makes the
// stream invalid: nothing more is cut from it (the frames cut before it still wait), and the
// owner is expected to drop the connection. Consumed bytes are discarded once they outweigh
// what remains, so a stream that never drains completely does not grow the buffer, and the
// bytes moved stay proportional to the bytes pushed. Not thread-safe.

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

  // Whole frames waiting, and their bytes (length fields included).
  [[nodiscard]] std::size_t frames() const { return frames_; }
  [[nodiscard]] std::size_t frameBytes() const { return frameBytes_; }
  // The oldest waiting frame, length field included; valid until the next push, pop or
  // clear. Only while frames() > 0.
  [[nodiscard]] std::span<const std::uint8_t> front() const;
  void pop();

  // Every waiting frame, copied out and dropped; empty when none.
  [[nodiscard]] std::vector<std::vector<std::uint8_t>> split();
  void clear();

  [[nodiscard]] bool invalid() const { return invalid_; }
  // The offending length field while invalid.
  [[nodiscard]] std::int32_t invalidLength() const { return invalidLength_; }

 private:
  [[nodiscard]] std::size_t LengthAt(std::size_t p) const;
  void Cut();

  std::int32_t maxLength_;
  std::vector<std::uint8_t> buffer_;
  std::size_t read_ = 0;  // start of the oldest waiting frame
  std::size_t cut_ = 0;   // end of the last frame cut
  std::size_t frames_ = 0;
  std::size_t frameBytes_ = 0;
  bool invalid_ = false;
  std::int32_t invalidLength_ = 0;
};

}  // namespace hearth
