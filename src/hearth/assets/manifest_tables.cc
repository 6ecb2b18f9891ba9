/*
 * Merges manifests into tables of numbers and answers path and dependency lookups from them. Merge
 * first turns bundle and directory names into numbers, then writes dependency lists and asset rows
 * that refer to those numbers. A number is a position in both the name arena and the matching
 * array, so the two must grow together. Lookups hash the given name, probe an index and confirm
 * the hit by comparing text. New dependency lists are appended to depIds_, and SetDependencyIds
 * starts a compaction when replaced lists take too much room.
 */
#include "hearth/assets/manifest_tables.h"

#include <cctype>

namespace hearth::resfw {
namespace {

void AppendLower(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  out.append(s);
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF.
  for (std::size_t i = at; i < out.size(); ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
}

}  // namespace

std::vector<std::string> DependencyList::ToVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::string_view d : *this) out.emplace_back(d);
  return out;
}

void ManifestTables::Merge(const Manifest& manifest, const ErrorLog& logError) {
  const auto count = static_cast<std::int32_t>(manifest.bundles.size());
  std::vector<std::uint32_t> bundleIds;
  bundleIds.reserve(manifest.bundles.size());
  std::size_t nameChars = 0;
  for (const auto& b : manifest.bundles) nameChars += b.name.size();
  bundleNames_.Reserve(manifest.bundles.size(), nameChars);
  bundles_.reserve(bundles_.size() + manifest.bundles.size());
  // Maps positions in this manifest to table numbers: if its first bundle is already known as
  // number 7, bundleIds[0] is 7. All names are interned before any list is read, since a bundle
  // may depend on one listed after it.
  for (const auto& b : manifest.bundles) bundleIds.push_back(InternBundle(b.name));

  std::vector<std::uint32_t> deps;
  for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
    const auto& b = manifest.bundles[i];
    deps.clear();
    for (std::int32_t d : b.deps) {
      if (d < 0 || d >= count) {
        // A bad index drops only that dependency; the rest of the list is kept.
        logError(b.name + " dependency " + std::to_string(d) + " not exist.");
        continue;
      }
      deps.push_back(bundleIds[static_cast<std::size_t>(d)]);
    }
    SetDependencyIds(bundleIds[i], deps);
  }

  std::vector<std::uint32_t> dirIds;
  dirIds.reserve(manifest.dirs.size());
  std::string lower;
  for (const auto& d : manifest.dirs) {
    lower.clear();
    AppendLower(lower, d);
    // Directories that differ only in case get the same number, so their assets share one key
    // space.
    dirIds.push_back(InternDir(lower));
  }

  nameChars = 0;
  for (const auto& a : manifest.assets) nameChars += a.name.size();
  assetNames_.Reserve(manifest.assets.size(), nameChars);
  assets_.reserve(assets_.size() + manifest.assets.size());
  std::string path;
  for (const auto& a : manifest.assets) {
    if (a.dir < 0 || static_cast<std::size_t>(a.dir) >= manifest.dirs.size()) {
      logError(a.name + " dir " + std::to_string(a.dir) + " not exist.");
      continue;
    }
    if (a.bundle < 0 || a.bundle >= count) {
      logError(manifest.dirs[static_cast<std::size_t>(a.dir)] + "/" + a.name + " bundle " +
               std::to_string(a.bundle) + " not exist.");
      continue;
    }
    const std::uint32_t dir = dirIds[static_cast<std::size_t>(a.dir)];
    const std::uint32_t bundle = bundleIds[static_cast<std::size_t>(a.bundle)];
    const std::string_view dirName = dirNames_[dir];
    path.assign(dirName);
    path.push_back('/');
    AppendLower(path, a.name);
    const std::uint32_t hash = CompactHash(path);
    // Room is reserved before the probe, not after it, because Place below uses the slot the probe
    // found.
    assetIndex_.Reserve(assets_.size() + 1, [this](std::uint32_t i) { return assets_[i].hash; });
    const HashIndex::Probe probe = FindAsset(path, hash);
    if (probe.found) {
      // Only the bundle changes; the asset keeps its number and its place in the iteration order.
      assets_[probe.id].bundle = bundle;
      continue;
    }
    // The name is cut from the lower-cased path. Name and row are added together, and only for new
    // paths, so that assetNames_[i] and assets_[i] describe the same asset.
    assetNames_.Add(std::string_view(path).substr(dirName.size() + 1));
    assets_.push_back({dir, bundle, hash});
    assetIndex_.Place(probe.slot, static_cast<std::uint32_t>(assets_.size() - 1));
  }
  // Paths and bundles listed again took room they did not use.
  assetNames_.Trim();
  bundleNames_.Trim();
  // Spare room of up to a quarter is kept: 1000 assets may hold capacity for 1250 before the array
  // is shrunk.
  if (assets_.capacity() > assets_.size() + assets_.size() / 4) assets_.shrink_to_fit();
  if (bundles_.capacity() > bundles_.size() + bundles_.size() / 4) bundles_.shrink_to_fit();
}

void ManifestTables::Clear() {
  *this = ManifestTables{};
}

std::optional<std::string_view> ManifestTables::FindBundle(std::string_view path) const {
  const HashIndex::Probe probe = FindAsset(path, CompactHash(path));
  if (!probe.found) return std::nullopt;
  return bundleNames_[assets_[probe.id].bundle];
}

HashIndex::Probe ManifestTables::FindAsset(std::string_view path, std::uint32_t hash) const {
  return assetIndex_.Find(
      hash, [this](std::uint32_t i) { return assets_[i].hash; },
      [&](std::uint32_t i) {
        const std::string_view dir = dirNames_[assets_[i].dir];
        const std::string_view name = assetNames_[i];
        // Compares without building the full path. For "ui/icons/a.png" the lengths are 8 + 1 + 5
        // = 14. The length test comes first, which keeps path[dir.size()] in range and stops
        // directory and name from overlapping.
        return path.size() == dir.size() + 1 + name.size() && path.starts_with(dir) &&
               path[dir.size()] == '/' && path.ends_with(name);
      });
}

void ManifestTables::AssetPath(std::uint32_t i, std::string& out) const {
  out.assign(dirNames_[assets_[i].dir]);
  out.push_back('/');
  out.append(assetNames_[i]);
}

// An unknown bundle and a known one without an entry both give an empty list.
DependencyList ManifestTables::Dependencies(std::string_view bundle) const {
  const std::uint32_t hash = CompactHash(bundle);
  const HashIndex::Probe probe = bundleIndex_.Find(
      hash, [this](std::uint32_t i) { return bundles_[i].hash; },
      [&](std::uint32_t i) { return bundleNames_[i] == bundle; });
  return probe.found ? DependencyListOf(probe.id) : DependencyList{};
}

DependencyList ManifestTables::DependencyListOf(std::uint32_t bundle) const {
  const Bundle& b = bundles_[bundle];
  if (b.depCount == kNoEntry) return {};
  return {this, std::span<const std::uint32_t>(depIds_).subspan(b.depBegin, b.depCount)};
}

// Bundle numbers and names stay, because asset rows still refer to them.
void ManifestTables::ClearDependencies() {
  for (Bundle& b : bundles_) b.depCount = kNoEntry;
  depIds_.clear();
  depIds_.shrink_to_fit();
  liveDepIds_ = 0;
  dependencyEntries_ = 0;
}

void ManifestTables::SetDependencies(std::string_view bundle, std::span<const std::string> deps) {
  const std::uint32_t id = InternBundle(bundle);
  std::vector<std::uint32_t> ids;
  ids.reserve(deps.size());
  // A dependency seen here for the first time becomes a bundle without an entry of its own.
  for (const auto& d : deps) ids.push_back(InternBundle(d));
  SetDependencyIds(id, ids);
}

void ManifestTables::SetDependencyIds(std::uint32_t bundle, std::span<const std::uint32_t> ids) {
  Bundle& b = bundles_[bundle];
  if (b.depCount == kNoEntry) {
    ++dependencyEntries_;
  } else {
    // The old range is now dead: it no longer counts as live but stays in depIds_ until
    // compaction.
    liveDepIds_ -= b.depCount;
  }
  // Offsets and counts are 32-bit and kNoEntry is reserved as a marker, so the array must stay
  // below it.
  if (depIds_.size() + ids.size() > kNoEntry - 1)
    throw std::length_error("manifest tables: too many dependencies");
  b.depBegin = static_cast<std::uint32_t>(depIds_.size());
  b.depCount = static_cast<std::uint32_t>(ids.size());
  depIds_.insert(depIds_.end(), ids.begin(), ids.end());
  liveDepIds_ += ids.size();
  // With 100 live numbers, compaction starts once the array exceeds 1224. The constant keeps small
  // tables from compacting often, and the factor of two ties the cost to the dead room gained.
  if (depIds_.size() > 2 * liveDepIds_ + 1024) CompactDependencies();
}

void ManifestTables::CompactDependencies() {
  std::vector<std::uint32_t> live;
  live.reserve(liveDepIds_);
  for (Bundle& b : bundles_) {
    if (b.depCount == kNoEntry) continue;
    // The old start is read before depBegin is overwritten with the new one. Lists end up in
    // bundle order, and DependencyList views taken earlier no longer point at valid memory.
    const auto begin = depIds_.begin() + b.depBegin;
    b.depBegin = static_cast<std::uint32_t>(live.size());
    live.insert(live.end(), begin, begin + b.depCount);
  }
  depIds_ = std::move(live);
}

std::uint32_t ManifestTables::InternBundle(std::string_view name) {
  const std::uint32_t hash = CompactHash(name);
  auto hashOf = [this](std::uint32_t i) { return bundles_[i].hash; };
  bundleIndex_.Reserve(bundles_.size() + 1, hashOf);
  const HashIndex::Probe probe =
      bundleIndex_.Find(hash, hashOf, [&](std::uint32_t i) { return bundleNames_[i] == name; });
  if (probe.found) return probe.id;
  const std::uint32_t id = bundleNames_.Add(name);
  // The row starts with depCount at kNoEntry, so a bundle that is merely named does not count as
  // having an entry.
  bundles_.push_back({hash});
  bundleIndex_.Place(probe.slot, id);
  return id;
}

std::uint32_t ManifestTables::InternDir(std::string_view lowerDir) {
  const std::uint32_t hash = CompactHash(lowerDir);
  auto hashOf = [this](std::uint32_t i) { return dirHashes_[i]; };
  dirIndex_.Reserve(dirHashes_.size() + 1, hashOf);
  const HashIndex::Probe probe =
      dirIndex_.Find(hash, hashOf, [&](std::uint32_t i) { return dirNames_[i] == lowerDir; });
  if (probe.found) return probe.id;
  const std::uint32_t id = dirNames_.Add(lowerDir);
  dirHashes_.push_back(hash);
  dirIndex_.Place(probe.slot, id);
  return id;
}

std::size_t ManifestTables::HeapBytes() const {
  return assetNames_.Bytes() + assets_.capacity() * sizeof(Asset) + assetIndex_.Bytes() +
         dirNames_.Bytes() + dirHashes_.capacity() * sizeof(std::uint32_t) + dirIndex_.Bytes() +
         bundleNames_.Bytes() + bundles_.capacity() * sizeof(Bundle) + bundleIndex_.Bytes() +
         depIds_.capacity() * sizeof(std::uint32_t);
}

}  // namespace hearth::resfw
