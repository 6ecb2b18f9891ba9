#pragma once
// Which files the directories of the update path hold, for the download decision: a queued
// file whose directory does not name it cannot be one that an interrupted update finished, so
// it needs no `stat`. Each directory is read once, when the first of its files is asked about;
// one of more than kMaxListed entries is not kept (reading it would cost more than the stats
// it saves) and its files answer "maybe". The answers describe the directories as they were
// when read, so an object lives for one decision, while nothing else writes the update path.
// The directories read stay open (up to kMaxOpen of them), so a file's size is asked of its
// directory rather than by walking its whole path again. Not thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hearth::resfw {

class UpdatePathListing {
 public:
  static constexpr std::size_t kMaxListed = 256;
  static constexpr std::size_t kMaxOpen = 128;

  // `root` ends with "/".
  explicit UpdatePathListing(std::string root) : root_(std::move(root)) {}
  ~UpdatePathListing();
  UpdatePathListing(const UpdatePathListing&) = delete;
  UpdatePathListing& operator=(const UpdatePathListing&) = delete;

  // False when the file `name` (a safe relative name) is certainly not in the update path.
  [[nodiscard]] bool MayHold(std::string_view name);
  // The size of the regular file `name` (a safe relative name, links followed), or nothing
  // when there is none. Not counted in cost().
  [[nodiscard]] std::optional<std::uint64_t> FileSize(std::string_view name);
  // File-system work done so far, in units of one `stat`.
  [[nodiscard]] std::size_t cost() const { return cost_; }
  // Counts work done by the caller, in the same units.
  void AddCost(std::size_t units) { cost_ += units; }

 private:
  struct Directory {
    bool known = false;                // listed (or missing): `names` is complete
    std::vector<std::uint64_t> names;  // sorted hashes of the entry names
    int fd = -1;                       // open while kept
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const Directory& Read(std::string_view dir);
  void Keep(Directory& d, int fd);  // keeps `fd` open in `d` while fewer than kMaxOpen are

  std::string root_;
  std::unordered_map<std::string, Directory, Hash, std::equal_to<>> dirs_;
  std::size_t cost_ = 0;
  std::size_t open_ = 0;
};

}  // namespace hearth::resfw
