#pragma once
// A sequence of Values that keeps its first few inside itself and goes to the heap only beyond
// them, so the argument and result lists of most native ↔ Lua calls cost no allocation. It is
// a contiguous range (pointer iterators) with the std::vector members callers use, and views
// as std::span<const Value>. Copies take their own handles; a copy that throws (a string, or a
// handle when the Lua stack is full) leaves the target as it was. Moving a list whose values
// are inline moves them one by one and leaves the source empty.
// Not thread-safe; machine thread only while it holds handles.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "kiln/lua/value.h"

namespace kiln::lua {

class ValueList {
 public:
  using value_type = Value;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Value&;
  using const_reference = const Value&;
  using pointer = Value*;
  using const_pointer = const Value*;
  using iterator = Value*;
  using const_iterator = const Value*;

  // A Value is 40 bytes (a std::string and the variant's index). Native calls into the scripts
  // pass 0 to 3 arguments and get back 0 to 3 results, so three slots (120 bytes) cover them;
  // a fourth would enlarge every list for the rare longer call.
  static constexpr size_type kInline = 3;

  ValueList() noexcept = default;
  ValueList(std::initializer_list<Value> items) : ValueList(items.begin(), items.end()) {}
  template <std::input_iterator It>
  ValueList(It first, It last) : ValueList() {
    if constexpr (std::forward_iterator<It>)
      reserve(static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  ValueList(const ValueList& other) : ValueList(other.begin(), other.end()) {}
  ValueList(ValueList&& other) noexcept { TakeFrom(other); }
  ValueList& operator=(const ValueList& other) {
    if (this != &other) *this = ValueList(other);
    return *this;
  }
  ValueList& operator=(ValueList&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  ~ValueList() {
    std::destroy(data_, data_ + size_);
    FreeHeap();
  }

  [[nodiscard]] size_type size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] size_type capacity() const { return capacity_; }
  // True while the values live inside the list itself.
  [[nodiscard]] bool IsInline() const { return data_ == Inline(); }

  [[nodiscard]] Value* data() { return data_; }
  [[nodiscard]] const Value* data() const { return data_; }
  [[nodiscard]] Value* begin() { return data_; }
  [[nodiscard]] const Value* begin() const { return data_; }
  [[nodiscard]] Value* end() { return data_ + size_; }
  [[nodiscard]] const Value* end() const { return data_ + size_; }
  Value& operator[](size_type i) { return data_[i]; }
  const Value& operator[](size_type i) const { return data_[i]; }
  [[nodiscard]] Value& front() { return data_[0]; }
  [[nodiscard]] const Value& front() const { return data_[0]; }
  [[nodiscard]] Value& back() { return data_[size_ - 1]; }
  [[nodiscard]] const Value& back() const { return data_[size_ - 1]; }

  template <class... A>
  Value& emplace_back(A&&... args) {
    if (size_ == capacity_) return GrowAndEmplace(std::forward<A>(args)...);
    Value* slot = Construct(data_ + size_, std::forward<A>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(const Value& v) { emplace_back(v); }
  void push_back(Value&& v) { emplace_back(std::move(v)); }
  void pop_back() noexcept { std::destroy_at(data_ + --size_); }

  void reserve(size_type n) {
    if (n > capacity_) MoveTo(Allocate(n), n);
  }
  // Growing adds nils; shrinking destroys the dropped values (releasing their handles).
  void resize(size_type n) {
    if (n <= size_) {
      std::destroy(data_ + n, data_ + size_);
    } else {
      reserve(n);
      std::uninitialized_default_construct(data_ + size_, data_ + n);
    }
    size_ = n;
  }
  void clear() noexcept {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

  friend bool operator==(const ValueList& a, const ValueList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static_assert(std::is_nothrow_move_constructible_v<Value> &&
                std::is_nothrow_default_constructible_v<Value>);

  Value* Inline() { return reinterpret_cast<Value*>(inline_); }
  const Value* Inline() const { return reinterpret_cast<const Value*>(inline_); }
  static Value* Allocate(size_type n) { return std::allocator<Value>().allocate(n); }
  void FreeHeap() noexcept {
    if (!IsInline()) std::allocator<Value>().deallocate(data_, capacity_);
  }
  [[nodiscard]] size_type NextCapacity() const { return std::max<size_type>(2 * capacity_, 8); }

  // A nil is made by default-initialisation: value-initialisation would first zero all 40 bytes.
  template <class... A>
  static Value* Construct(Value* at, A&&... args) {
    if constexpr (sizeof...(A) == 0) {
      return ::new (static_cast<void*>(at)) Value;
    } else {
      return std::construct_at(at, std::forward<A>(args)...);
    }
  }
  // Moves the values into `fresh` (room for `capacity`), which the list then owns.
  void MoveTo(Value* fresh, size_type capacity) noexcept {
    std::uninitialized_move(data_, data_ + size_, fresh);
    std::destroy(data_, data_ + size_);
    FreeHeap();
    data_ = fresh;
    capacity_ = capacity;
  }
  // The new value is made before the old ones move, so it may be made from one of them.
  template <class... A>
  [[gnu::noinline]] Value& GrowAndEmplace(A&&... args) {
    const size_type capacity = NextCapacity();
    Value* fresh = Allocate(capacity);
    try {
      Construct(fresh + size_, std::forward<A>(args)...);
    } catch (...) {
      std::allocator<Value>().deallocate(fresh, capacity);
      throw;
    }
    MoveTo(fresh, capacity);
    return data_[size_++];
  }
  // Back to empty and inline.
  void Reset() noexcept {
    clear();
    FreeHeap();
    data_ = Inline();
    capacity_ = kInline;
  }
  // Takes `other`'s values into this empty inline list and leaves `other` empty.
  void TakeFrom(ValueList& other) noexcept {
    if (other.IsInline()) {
      std::uninitialized_move(other.begin(), other.end(), data_);
      size_ = other.size_;
      other.clear();
      return;
    }
    data_ = std::exchange(other.data_, other.Inline());
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, kInline);
  }

  Value* data_ = Inline();
  size_type size_ = 0;
  size_type capacity_ = kInline;
  alignas(Value) std::byte inline_[kInline * sizeof(Value)];
};

}  // namespace kiln::lua
