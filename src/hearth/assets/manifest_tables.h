#pragma once
// The registry's manifest tables: which bundle holds each lower-cased asset path, and which
// bundles each bundle needs. Every name is held once: asset file names in one arena, each
// directory once, each bundle name once; an asset is its name plus three integers (directory,
// bundle, hash) and a hash slot, a dependency list is a range of bundle numbers. Merging
// follows the registry's rules: a bundle listed again gets its new dependency list, an asset
// path listed again gets the bundle of the manifest merged later. Paths compare as stored
// (lower case); bundle names as written. Thread-compatible: the registry uses it on the main
// thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/assets/compact_index.h"
#include "hearth/assets/nrbf/manifest_records.h"

namespace hearth::resfw {

class ManifestTables;

// The dependency names of one bundle, in manifest order. A view: valid until the tables
// change.
class DependencyList {
 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    std::string_view operator*() const;
    Iterator& operator++() {
      ++id_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++id_;
      return old;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class DependencyList;
    Iterator(const ManifestTables* t, const std::uint32_t* id) : tables_(t), id_(id) {}
    const ManifestTables* tables_ = nullptr;
    const std::uint32_t* id_ = nullptr;
  };

  DependencyList() = default;
  [[nodiscard]] std::size_t size() const { return ids_.size(); }
  [[nodiscard]] bool empty() const { return ids_.empty(); }
  [[nodiscard]] std::string_view operator[](std::size_t i) const;
  [[nodiscard]] Iterator begin() const { return {tables_, ids_.data()}; }
  [[nodiscard]] Iterator end() const { return {tables_, ids_.data() + ids_.size()}; }
  [[nodiscard]] std::vector<std::string> ToVector() const;

 private:
  friend class ManifestTables;
  DependencyList(const ManifestTables* t, std::span<const std::uint32_t> ids)
      : tables_(t), ids_(ids) {}
  const ManifestTables* tables_ = nullptr;
  std::span<const std::uint32_t> ids_;
};

class ManifestTables {
 public:
  // Receives the texts of entries that are skipped (bad directory, bundle or dependency index).
  using ErrorLog = std::function<void(const std::string&)>;

  // Bundles first (each listed bundle's dependency list is replaced), then assets in array
  // order, keyed by the lower-cased "{dir}/{name}".
  void Merge(const Manifest& manifest, const ErrorLog& logError);
  // Empties every table and gives its memory back.
  void Clear();

  // `path` is compared as given; stored paths are lower case.
  [[nodiscard]] std::optional<std::string_view> FindBundle(std::string_view path) const;
  [[nodiscard]] bool Contains(std::string_view path) const { return FindBundle(path).has_value(); }
  [[nodiscard]] std::size_t AssetCount() const { return assets_.size(); }
  // f(path, bundle) for every asset, in the order the paths were first merged; `path` is a
  // buffer reused between calls.
  template <class F>
  void ForEachAsset(F&& f) const {
    std::string path;
    for (std::uint32_t i = 0; i < assets_.size(); ++i) {
      AssetPath(i, path);
      f(std::string_view(path), bundleNames_[assets_[i].bundle]);
    }
  }

  // Empty for a bundle without an entry.
  [[nodiscard]] DependencyList Dependencies(std::string_view bundle) const;
  // Bundles with a dependency entry (possibly empty).
  [[nodiscard]] std::size_t DependencyEntryCount() const { return dependencyEntries_; }
  // f(bundle, dependencies) for every bundle with an entry.
  template <class F>
  void ForEachDependencyEntry(F&& f) const {
    for (std::uint32_t b = 0; b < bundles_.size(); ++b)
      if (bundles_[b].depCount != kNoEntry) f(bundleNames_[b], DependencyListOf(b));
  }
  // Drops every dependency entry; asset → bundle entries stay.
  void ClearDependencies();
  // Sets (or replaces) one bundle's entry.
  void SetDependencies(std::string_view bundle, std::span<const std::string> deps);

  // Heap bytes the tables hold, reserved room included.
  [[nodiscard]] std::size_t HeapBytes() const;

 private:
  friend class DependencyList;
  static constexpr std::uint32_t kNoEntry = 0xffffffffu;

  struct Asset {
    std::uint32_t dir;  // into dirNames_
    std::uint32_t bundle;
    std::uint32_t hash;  // of the whole path
  };
  struct Bundle {
    std::uint32_t hash;
    std::uint32_t depBegin = 0;         // into depIds_
    std::uint32_t depCount = kNoEntry;  // kNoEntry: no entry
  };

  std::uint32_t InternBundle(std::string_view name);
  std::uint32_t InternDir(std::string_view lowerDir);
  void SetDependencyIds(std::uint32_t bundle, std::span<const std::uint32_t> ids);
  void CompactDependencies();
  void AssetPath(std::uint32_t i, std::string& out) const;
  [[nodiscard]] DependencyList DependencyListOf(std::uint32_t bundle) const;
  [[nodiscard]] HashIndex::Probe FindAsset(std::string_view path, std::uint32_t hash) const;

  NameArena assetNames_;  // lower-cased file names, one per asset
  std::vector<Asset> assets_;
  HashIndex assetIndex_;
  NameArena dirNames_;  // lower-cased
  std::vector<std::uint32_t> dirHashes_;
  HashIndex dirIndex_;
  NameArena bundleNames_;  // as written
  std::vector<Bundle> bundles_;
  HashIndex bundleIndex_;
  std::vector<std::uint32_t> depIds_;  // replaced lists leave dead ranges until compaction
  std::size_t liveDepIds_ = 0;
  std::size_t dependencyEntries_ = 0;
};

inline std::string_view DependencyList::Iterator::operator*() const {
  return tables_->bundleNames_[*id_];
}
inline std::string_view DependencyList::operator[](std::size_t i) const {
  return tables_->bundleNames_[ids_[i]];
}

}  // namespace hearth::resfw
