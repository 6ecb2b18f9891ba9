#pragma once
// Building blocks of the compact manifest tables: NameArena keeps many short strings back to
// back in one buffer, addressed by a dense index; HashIndex is an open-addressing (linear
// probing) table of such indices, so a key costs four bytes of slot instead of a node and a
// string of its own. Both are thread-compatible plain values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::resfw {

// The 32-bit hash every compact table uses for its keys.
[[nodiscard]] inline std::uint32_t CompactHash(std::string_view s) {
  const std::size_t h = std::hash<std::string_view>{}(s);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

// Strings appended in order; string i spans [end(i-1), end(i)). Strings are never removed one
// by one, only all at once.
class NameArena {
 public:
  [[nodiscard]] std::size_t size() const { return ends_.size(); }
  [[nodiscard]] std::string_view operator[](std::uint32_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  // Appends and answers the new string's index.
  std::uint32_t Add(std::string_view s) {
    if (s.size() > kMaxChars - chars_.size() || ends_.size() >= kMaxChars)
      throw std::length_error("manifest tables: more than 4 GiB of names");
    chars_.append(s);
    ends_.push_back(static_cast<std::uint32_t>(chars_.size()));
    return static_cast<std::uint32_t>(ends_.size() - 1);
  }
  void Reserve(std::size_t strings, std::size_t chars) {
    ends_.reserve(ends_.size() + strings);
    chars_.reserve(chars_.size() + chars);
  }
  // Gives back reserved room that a merge did not use, when it is worth a copy.
  void Trim() {
    if (chars_.capacity() > chars_.size() + chars_.size() / 4) chars_.shrink_to_fit();
    if (ends_.capacity() > ends_.size() + ends_.size() / 4) ends_.shrink_to_fit();
  }
  [[nodiscard]] std::size_t Bytes() const {
    return chars_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
  }

 private:
  static constexpr std::size_t kMaxChars = std::numeric_limits<std::uint32_t>::max();
  std::string chars_;
  std::vector<std::uint32_t> ends_;
};

// Slots hold index + 1 (0 is empty). The table grows by doubling and stays at most half full,
// so a miss ends after about two probes.
class HashIndex {
 public:
  struct Probe {
    bool found = false;
    std::uint32_t id = 0;  // when found
    std::size_t slot = 0;  // where to Place a new id when not found
  };

  // `isKey(id)` is asked only for ids whose hash equals `hash` (`hashOf(id)`).
  template <class HashOf, class IsKey>
  [[nodiscard]] Probe Find(std::uint32_t hash, HashOf&& hashOf, IsKey&& isKey) const {
    if (slots_.empty()) return {};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == 0) return {false, 0, i};
      if (hashOf(s - 1) == hash && isKey(s - 1)) return {true, s - 1, i};
    }
  }

  // Makes room for `count` ids in all; call before Find when an insert may follow.
  template <class HashOf>
  void Reserve(std::size_t count, HashOf&& hashOf) {
    if (count * 2 <= slots_.size()) return;
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (count * 2 > capacity) capacity *= 2;
    std::vector<std::uint32_t> old(capacity, 0);
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t s : old) {
      if (s == 0) continue;
      std::size_t i = hashOf(s - 1) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  // `slot` comes from the Find that missed, with no insert in between.
  void Place(std::size_t slot, std::uint32_t id) { slots_[slot] = id + 1; }

  [[nodiscard]] std::size_t Bytes() const { return slots_.capacity() * sizeof(std::uint32_t); }

 private:
  std::vector<std::uint32_t> slots_;
};

}  // namespace hearth::resfw
