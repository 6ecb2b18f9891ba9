#pragma once
// The backing array of a BetterList: a fixed number of default-constructed slots whose
// length is the list's capacity. Move-only; moving keeps the slots where they are, so a
// buffer's identity (data()) survives recycling.

#include <cstdint>
#include <memory>
#include <utility>

namespace hearth {

template <class T>
class ListBuffer {
 public:
  ListBuffer() = default;
  explicit ListBuffer(std::int32_t length)
      : data_(length > 0 ? std::make_unique<T[]>(static_cast<std::size_t>(length)) : nullptr),
        length_(length > 0 ? length : 0) {}

  ListBuffer(ListBuffer&& other) noexcept
      : data_(std::move(other.data_)), length_(std::exchange(other.length_, 0)) {}
  ListBuffer& operator=(ListBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    length_ = std::exchange(other.length_, 0);
    return *this;
  }

  explicit operator bool() const { return data_ != nullptr; }
  [[nodiscard]] std::int32_t length() const { return length_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::int32_t i) { return data_[static_cast<std::size_t>(i)]; }
  const T& operator[](std::int32_t i) const { return data_[static_cast<std::size_t>(i)]; }

 private:
  std::unique_ptr<T[]> data_;
  std::int32_t length_ = 0;
};

}  // namespace hearth
