#pragma once
// Which files the directories of the update path hold, for the download decision: a queued
// file whose directory does not name it cannot be one that an interrupted update finished, so
// it needs no `stat`. Each directory is read once, when the first of its files is asked about;
// one of more than kMaxListed entries is not kept (reading it would cost more than the stats
// it saves) and its files answer "maybe". The answers describe the directories as they were
// when read, so an object lives for one decision, while nothing else writes the update path.
// Not thread-safe.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hearth::resfw {

class UpdatePathListing {
 public:
  static constexpr std::size_t kMaxListed = 256;

  // `root` ends with "/".
  explicit UpdatePathListing(std::string root) : root_(std::move(root)) {}

  // False when the file `name` (a safe relative name) is certainly not in the update path.
  [[nodiscard]] bool MayHold(std::string_view name);
  // File-system work done so far, in units of one `stat`.
  [[nodiscard]] std::size_t cost() const { return cost_; }
  // Counts work done by the caller, in the same units.
  void AddCost(std::size_t units) { cost_ += units; }

 private:
  struct Directory {
    bool known = false;                // listed (or missing): `names` is complete
    std::vector<std::uint64_t> names;  // sorted hashes of the entry names
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const Directory& Read(std::string_view dir);

  std::string root_;
  std::unordered_map<std::string, Directory, Hash, std::equal_to<>> dirs_;
  std::size_t cost_ = 0;
};

}  // namespace hearth::resfw
