#pragma once
// A growable list whose backing arrays are recycled through a pool shared by every list of
// the same element type (BetterListPool<T>, in the current runtime): growth doubles with a
// floor of 32 and prefers a pooled array at least as long as needed; Release, Trim and growth
// give arrays back. Clear keeps the array and its items; the indexer reaches every slot of
// the array, in use or not. Items are moved, not copied, when the list grows.
//
// Main thread only. A list's destructor frees its array instead of pooling it, so a list may
// outlive the runtime. Growth, Trim and Release need a current runtime.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hearth/util/better_list_pool.h"
#include "hearth/util/list_buffer.h"

namespace hearth {

template <class T>
class BetterList {
 public:
  // Positive when `left` sorts after `right`.
  using CompareFunc = std::function<std::int32_t(const T& left, const T& right)>;

  BetterList() = default;
  BetterList(BetterList&& other) noexcept
      : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}
  BetterList& operator=(BetterList&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  [[nodiscard]] std::int32_t size() const { return size_; }
  [[nodiscard]] std::int32_t capacity() const { return buffer_.length(); }
  // The backing array, nullptr when there is none; tells arrays apart for reuse checks.
  [[nodiscard]] const T* data() const { return buffer_.data(); }

  // Any slot of the array; throws std::out_of_range outside it.
  T& operator[](std::int32_t i) {
    CheckSlot(i);
    return buffer_[i];
  }
  const T& operator[](std::int32_t i) const {
    CheckSlot(i);
    return buffer_[i];
  }

  void Add(T item) {
    if (!buffer_ || size_ == buffer_.length()) AllocateMore(1, false);
    buffer_[size_++] = std::move(item);
  }

  // Inserts at `index` when 0 <= index < size, else appends.
  void Insert(std::int32_t index, T item) {
    if (!buffer_ || size_ == buffer_.length()) AllocateMore(1, false);
    if (index >= 0 && index < size_) {
      for (std::int32_t i = size_; i > index; --i) buffer_[i] = std::move(buffer_[i - 1]);
      buffer_[index] = std::move(item);
      ++size_;
    } else {
      buffer_[size_++] = std::move(item);
    }
  }

  // Inserts min(collection length, rangeCount) items of `collection`, read from
  // `collectionStartIndex`, at `index`. A collection with no data does nothing. Throws
  // std::out_of_range, changing nothing, when `index` or `collectionStartIndex` is negative or
  // above size, or the items to read run past the end of `collection`.
  void InsertRange(std::int32_t index, std::int32_t collectionStartIndex,
                   std::span<const T> collection, std::int32_t rangeCount) {
    if (collection.data() == nullptr) return;
    if (index < 0 || index > size_)
      throw std::out_of_range("BetterList.InsertRange: index out of range");
    if (collectionStartIndex < 0 || collectionStartIndex > size_)
      throw std::out_of_range("BetterList.InsertRange: collectionStartIndex out of range");
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(collection.size()), rangeCount));
    if (count <= 0) return;
    if (static_cast<std::size_t>(collectionStartIndex) + static_cast<std::size_t>(count) >
        collection.size())
      throw std::out_of_range("BetterList.InsertRange: range exceeds the collection");
    if (Overlaps(collection)) {
      // Growth would free the very items we are about to read.
      std::vector<T> copy(collection.begin(), collection.end());
      InsertRange(index, collectionStartIndex, std::span<const T>(copy), rangeCount);
      return;
    }
    if (!buffer_ || size_ + count > buffer_.length()) AllocateMore(size_ + count, false);
    for (std::int32_t i = size_ - 1; i >= index; --i) buffer_[i + count] = std::move(buffer_[i]);
    for (std::int32_t i = 0; i < count; ++i)
      buffer_[index + i] = collection[static_cast<std::size_t>(collectionStartIndex + i)];
    size_ += count;
  }
  void InsertRange(std::int32_t index, std::span<const T> collection, std::int32_t rangeCount) {
    InsertRange(index, 0, collection, rangeCount);
  }
  void AddRange(std::span<const T> collection, std::int32_t rangeCount) {
    InsertRange(size_, 0, collection, rangeCount);
  }

  // Appends the items of `temp`; a short array is resized to exactly the length needed,
  // bypassing the pool.
  void AddRange(const BetterList& temp) {
    const std::int32_t count = temp.size_;
    const std::int32_t need = size_ + count;
    if (buffer_.length() < need) {
      ListBuffer<T> resized(need);
      for (std::int32_t i = 0; i < size_; ++i) resized[i] = std::move(buffer_[i]);
      buffer_ = std::move(resized);
    }
    for (std::int32_t i = 0; i < count; ++i) buffer_[size_ + i] = temp.buffer_[i];
    size_ = need;
  }

  [[nodiscard]] bool Contains(const T& item) const { return IndexOf(item) >= 0; }
  [[nodiscard]] std::int32_t IndexOf(const T& item) const {
    for (std::int32_t i = 0; i < size_; ++i)
      if (buffer_[i] == item) return i;
    return -1;
  }

  // Removes the first equal item; false when there is none.
  bool Remove(const T& item) {
    const std::int32_t i = IndexOf(item);
    if (i < 0) return false;
    RemoveAt(i);
    return true;
  }

  // Indices outside 0 .. size-1 do nothing.
  void RemoveAt(std::int32_t index) {
    if (!buffer_ || index < 0 || index >= size_) return;
    --size_;
    for (std::int32_t i = index; i < size_; ++i) buffer_[i] = std::move(buffer_[i + 1]);
    buffer_[size_] = T{};
  }

  // The last item, none when empty.
  std::optional<T> Pop() {
    if (!buffer_ || size_ == 0) return std::nullopt;
    std::optional<T> item(std::move(buffer_[--size_]));
    buffer_[size_] = T{};
    return item;
  }

  // Trims, then answers the list's own array (empty for an empty list).
  std::span<T> ToArray() {
    Trim();
    return buffer_ ? std::span<T>(buffer_.data(), static_cast<std::size_t>(size_)) : std::span<T>();
  }

  // Neighbour-exchange sort; equal items keep their order. A pass that has not swapped yet
  // moves the next pass's start to one behind its position, so sorted prefixes are skipped.
  template <class Compare>
  void Sort(Compare&& comparer) {
    std::int32_t start = 0;
    const std::int32_t max = size_ - 1;
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::int32_t i = start; i < max; ++i) {
        if (comparer(std::as_const(buffer_[i]), std::as_const(buffer_[i + 1])) > 0) {
          std::swap(buffer_[i], buffer_[i + 1]);
          changed = true;
        } else if (!changed) {
          start = i == 0 ? 0 : i - 1;
        }
      }
    }
  }

  // Forgets the items but keeps the array (and what it holds).
  void Clear() { size_ = 0; }
  // Forgets the items and gives the array to the pool.
  void Release() {
    size_ = 0;
    RecycleBuffer(std::move(buffer_));
  }
  // Shrinks the array to exactly the items in use; an empty list keeps no array.
  void Trim() {
    if (size_ > 0) {
      if (size_ < buffer_.length()) {
        ListBuffer<T> trimmed(size_);
        for (std::int32_t i = 0; i < size_; ++i) trimmed[i] = std::move(buffer_[i]);
        RecycleBuffer(std::exchange(buffer_, std::move(trimmed)));
      }
    } else {
      RecycleBuffer(std::move(buffer_));
    }
  }

  // Grows to at least `min` slots: exactly max(min, 32) when `precise`, else double (floor
  // 32), or (max(32, min) / 32) * 64 when doubling falls short. A pooled array at least that
  // long is taken when there is one (the old array is then dropped); otherwise a new array of
  // the required length replaces the old one, which goes to the pool. Never below size.
  void AllocateMore(std::int32_t min, bool precise) {
    std::int32_t length;
    if (precise) {
      length = std::max(min, 32);
    } else {
      length = buffer_ ? std::max(buffer_.length() * 2, 32) : 32;
      if (length < min) length = (std::max(32, min) / 32) * 64;
    }
    length = std::max(length, size_);  // a short precise request must not cut items off
    auto& pool = BetterListPool<T>::Current();
    auto& node = pool.AtLeast(length);
    if (!node.bufferPool.empty()) {
      ListBuffer<T> reused = pool.TakeOldest(node);
      MoveItemsInto(reused);
      buffer_ = std::move(reused);
    } else {
      ListBuffer<T> grown(length);
      MoveItemsInto(grown);
      RecycleBuffer(std::exchange(buffer_, std::move(grown)));
    }
  }

  // Gives `dirtyBuffer` to the pool of its exact length; an empty buffer does nothing.
  static void RecycleBuffer(ListBuffer<T> dirtyBuffer) {
    if (!dirtyBuffer) return;
    BetterListPool<T>::Current().Recycle(std::move(dirtyBuffer));
  }

  // Enumeration over the items in use; the size is read again at every step.
  template <class List, class Item>
  class Cursor {
   public:
    struct End {};
    Cursor(List* list, std::int32_t i) : list_(list), i_(i) {}
    Item& operator*() const { return list_->buffer_[i_]; }
    Cursor& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(End) const { return i_ >= list_->size_; }

   private:
    List* list_;
    std::int32_t i_;
  };
  using iterator = Cursor<BetterList, T>;
  using const_iterator = Cursor<const BetterList, const T>;
  iterator begin() { return {this, 0}; }
  typename iterator::End end() { return {}; }
  const_iterator begin() const { return {this, 0}; }
  typename const_iterator::End end() const { return {}; }

 private:
  void CheckSlot(std::int32_t i) const {
    if (i < 0 || i >= buffer_.length()) throw std::out_of_range("BetterList: index out of range");
  }
  void MoveItemsInto(ListBuffer<T>& target) {
    for (std::int32_t i = 0; i < size_; ++i) target[i] = std::move(buffer_[i]);
  }
  bool Overlaps(std::span<const T> items) const {
    if (!buffer_ || items.empty()) return false;
    std::less<const T*> before;
    const T* first = buffer_.data();
    const T* last = first + buffer_.length();
    return before(items.data(), last) && before(first, items.data() + items.size());
  }

  ListBuffer<T> buffer_;
  std::int32_t size_ = 0;
};

}  // namespace hearth
