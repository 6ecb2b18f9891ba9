/*
 * Splits one vector of pushed bytes with two offsets: consumed bytes lie before read_, whole
 * frames between read_ and cut_, and an incomplete tail after cut_. A push appends and lets Cut
 * move cut_ past each complete frame, while front and pop work from read_ towards cut_. As long as
 * pop is called only with a frame waiting, read_ <= cut_ <= buffer_.size() holds, which keeps the
 * unsigned subtractions from wrapping.
 */
#include "hearth/net/byte_array_buffer.h"

namespace hearth {

std::size_t ByteArrayBuffer::LengthAt(std::size_t p) const {
  const std::uint32_t raw = static_cast<std::uint32_t>(buffer_[p]) |
                            static_cast<std::uint32_t>(buffer_[p + 1]) << 8 |
                            static_cast<std::uint32_t>(buffer_[p + 2]) << 16 |
                            static_cast<std::uint32_t>(buffer_[p + 3]) << 24;
  return raw;
}

void ByteArrayBuffer::pushByteArray(std::span<const std::uint8_t> ba) {
  if (invalid_) return;
  // Drop the consumed prefix once it is at least as large as what follows it, so every byte
  // is moved a bounded number of times however the stream is cut.
  if (read_ > 0 && read_ >= buffer_.size() - read_) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_));
    cut_ -= read_;
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), ba.begin(), ba.end());
  Cut();
}

void ByteArrayBuffer::Cut() {
  while (buffer_.size() - cut_ >= 4) {
    // Read as signed, so a field with its top bit set turns negative and fails the check; 8 passes
    // and gives a 12-byte frame.
    const auto value = static_cast<std::int32_t>(LengthAt(cut_));
    if (value < 0 || value > maxLength_) {
      invalid_ = true;
      invalidLength_ = value;
      return;
    }
    const std::size_t size = static_cast<std::size_t>(value) + 4;
    if (buffer_.size() - cut_ < size) return;
    cut_ += size;
    ++frames_;
    frameBytes_ += size;
  }
}

std::span<const std::uint8_t> ByteArrayBuffer::front() const {
  return {buffer_.data() + read_, LengthAt(read_) + 4};
}

void ByteArrayBuffer::pop() {
  const std::size_t size = LengthAt(read_) + 4;
  read_ += size;
  --frames_;
  frameBytes_ -= size;
  // cut_ equals read_ here too, so both restart at zero and the next push has no prefix to move.
  if (read_ == buffer_.size()) {
    buffer_.clear();
    read_ = cut_ = 0;
  }
}

std::vector<std::vector<std::uint8_t>> ByteArrayBuffer::split() {
  std::vector<std::vector<std::uint8_t>> bag;
  bag.reserve(frames_);
  while (frames_ > 0) {
    const auto frame = front();
    bag.emplace_back(frame.begin(), frame.end());
    pop();
  }
  return bag;
}

void ByteArrayBuffer::clear() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  read_ = cut_ = 0;
  frames_ = frameBytes_ = 0;
  invalid_ = false;
  invalidLength_ = 0;
}

}  // namespace hearth
