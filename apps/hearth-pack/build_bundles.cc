/*
 * Turns a content description into bundle files in a staging folder, plus manifest bundles listing
 * the assets and dependencies. BuildBundles writes the content bundles in parallel first and only
 * then calls BuildManifest for each entry of kManifests, because a manifest records the size and
 * CRC-32 of bundles already on disk. Dependency lists come from a walk over an index by name that
 * borrows strings and pointers from the description, so the description must stay unchanged
 * meanwhile. Failures leave as exceptions.
 */
#include "hearth-pack/build_bundles.h"

#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "hearth-pack/work_pool.h"
#include "hearth/assets/nrbf/writer.h"
#include "hearth/update/decode_limits.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "kiln/bundle/asset_decoders.h"
#include "kiln/bundle/bundle_format.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

struct ManifestFile {
  ManifestKind kind;
  const char* bundle;
  const char* asset;
};
constexpr ManifestFile kManifests[] = {
    {ManifestKind::Art, "artresmanifest.kiln3d", "Assets/ArtResManifest.bytes"},
    {ManifestKind::Un, "unresmanifest.kiln3d", "Assets/UnResManifest.bytes"},
    {ManifestKind::Main, "manifest.kiln3d", "Assets/Manifest.bytes"},
};

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An asset's bytes; a picture is refused when its header claims more than the client would
// decode, so the package never ships one it cannot show.
// The limits come from the caller: bundles are built on worker threads, where the runtime
// (and so its settings) is not current.
std::vector<std::uint8_t> ReadAsset(const ContentAsset& a, const kiln::DecodeLimits& limits) {
  std::vector<std::uint8_t> bytes = ReadAll(a.source);
  if (a.type == kiln::AssetType::Texture2D) {
    if (auto error = kiln::CheckPictureHeader(bytes, limits))
      throw std::runtime_error(a.source.string() + ": " + *error);
  }
  return bytes;
}

using ByName = std::unordered_map<std::string_view, const ContentBundle*>;

// The keys are views of the names inside `d` and the values point at its bundles, so the map must
// not outlive `d`. When two bundles share a name, emplace keeps the first.
ByName IndexBundles(const ContentDescription& d) {
  ByName byName;
  byName.reserve(d.bundles.size());
  for (const auto& b : d.bundles) byName.emplace(b.name, &b);
  return byName;
}

const ContentBundle& Find(const ByName& byName, const std::string& name) {
  auto it = byName.find(name);
  if (it == byName.end()) throw std::runtime_error("no bundle " + name);
  return *it->second;
}

// Breadth-first walk over the direct deps. `seen` starts with the bundle itself, so a cycle ends
// and the bundle does not list itself. If A needs B and C, B needs D, and C needs D and A, the
// answer for A is B, C, D. A dependency that is not in the index throws through Find.
std::vector<std::string> Dependencies(const ByName& byName, const ContentBundle& bundle) {
  std::vector<std::string> out;
  std::set<std::string> seen = {bundle.name};
  std::vector<const ContentBundle*> pending = {&bundle};
  // Walked by index, since push_back in the body may move the vector's storage and would
  // invalidate iterators.
  for (size_t i = 0; i < pending.size(); ++i)
    for (const auto& dep : pending[i]->deps)
      if (seen.insert(dep).second) {
        out.push_back(dep);
        pending.push_back(&Find(byName, dep));
      }
  return out;
}

// A bundle whose bytes did not change is left alone, so that its identity stays and the build
// knows it unchanged without reading it.
void Write(const kiln::BundleWriter& w, const fs::path& to) {
  const std::vector<std::uint8_t> image = w.Build();
  std::string old;
  std::error_code ec;
  // The sizes must be compared before the bytes: std::equal reads as many bytes from `old` as
  // `image` has.
  if (resfw::ReadFileBytes(to, old, ec) && old.size() == image.size() &&
      std::equal(image.begin(), image.end(), reinterpret_cast<const std::uint8_t*>(old.data())))
    return;
  fs::create_directories(to.parent_path());
  if (auto e = w.WriteFile(to.string())) throw std::runtime_error(to.string() + ": " + *e);
}

}  // namespace

std::vector<std::string> CompleteDependencies(const ContentDescription& d,
                                              const ContentBundle& bundle) {
  return Dependencies(IndexBundles(d), bundle);
}

Manifest BuildManifest(const ContentDescription& d, ManifestKind kind, const fs::path& stage) {
  const ByName byName = IndexBundles(d);
  std::unordered_map<std::string, std::vector<std::string>> deps;
  // Each bundle's list is computed once and used by both passes below. The returned reference
  // stays good when later entries are added, as unordered_map does not move its elements.
  auto depsOf = [&](const ContentBundle& b) -> const std::vector<std::string>& {
    auto it = deps.find(b.name);
    if (it == deps.end()) it = deps.emplace(b.name, Dependencies(byName, b)).first;
    return it->second;
  };
  Manifest m;
  std::map<std::string, std::int32_t> index;
  auto bundleIndex = [&](const std::string& name) {
    // The number is the list's length before the bundle is appended, so the first bundle gets 0
    // and a name met again gets its earlier number.
    auto [it, added] = index.emplace(name, static_cast<std::int32_t>(m.bundles.size()));
    if (added) {
      BundleRef ref;
      ref.name = name;
      ref.id = it->second;
      fs::path file = stage / name;
      std::error_code ec;
      // With an error code file_size does not throw; on failure it answers the largest value of
      // its type, which the cast turns into -1.
      ref.len = static_cast<std::int64_t>(fs::file_size(file, ec));
      std::ifstream in(file, std::ios::binary);
      if (in) ref.hash = resfw::HashUtility::GetCRC32Hash(in);
      m.bundles.push_back(std::move(ref));
    }
    return it->second;
  };
  std::map<std::string, std::int32_t> dirIndex;
  for (const auto& b : d.bundles) {
    if (b.manifest != kind) continue;
    const std::int32_t bi = bundleIndex(b.name);
    for (const auto& dep : depsOf(b)) bundleIndex(dep);
    for (const auto& a : b.assets) {
      // "Assets/Ui/icon.png" splits into the folder "Assets/Ui" and the name "icon.png". The
      // folder is stored once in m.dirs and the asset refers to it by number.
      auto slash = a.path.rfind('/');
      std::string dir = a.path.substr(0, slash);
      auto [it, added] = dirIndex.emplace(dir, static_cast<std::int32_t>(m.dirs.size()));
      if (added) m.dirs.push_back(dir);
      m.assets.push_back({a.path.substr(slash + 1), bi, it->second});
    }
  }
  // Every listed bundle carries its complete list, dependencies included.
  for (size_t i = 0; i < m.bundles.size(); ++i) {
    // index.at cannot miss: the first pass listed the complete dependencies of each bundle of this
    // kind, and whatever those need is part of the same list.
    const auto& b = Find(byName, m.bundles[i].name);
    for (const auto& dep : depsOf(b)) m.bundles[i].deps.push_back(index.at(dep));
  }
  return m;
}

fs::path BuildExtraBundle(std::int32_t package, const ContentExtra::File& file,
                          const fs::path& stage) {
  kiln::BundleWriter w;
  const kiln::DecodeLimits limits = resfw::CurrentDecodeLimits();
  for (const auto& a : file.assets) w.Add(a.path, a.type, ReadAsset(a, limits));
  fs::path to = stage / resfw::ExtraFilePath(package, file.name);
  Write(w, to);
  return to;
}

std::vector<ContentFile> BuildBundles(const ContentDescription& d, const fs::path& stage) {
  std::vector<ContentFile> out;
  if (d.bundles.empty()) return out;
  // Each bundle on its own: at most one per thread in memory. Folders first, once each.
  std::set<fs::path> dirs;
  for (const auto& b : d.bundles) dirs.insert((stage / b.name).parent_path());
  for (const auto& dir : dirs) fs::create_directories(dir);
  const kiln::DecodeLimits limits = resfw::CurrentDecodeLimits();
  // Each task has its own writer and its own target file and only reads what it shares. This
  // relies on bundle names being distinct, since the name is the path.
  ParallelFor(d.bundles.size(), [&](std::size_t i, unsigned) {
    const ContentBundle& b = d.bundles[i];
    kiln::BundleWriter w;
    for (const auto& a : b.assets) w.Add(a.path, a.type, ReadAsset(a, limits));
    Write(w, stage / b.name);
  });
  // Filled after the parallel part, so `out` needs no lock and follows the description's order
  // whichever bundle was finished first.
  for (const auto& b : d.bundles) out.push_back({b.name, stage / b.name, b.updateType});
  for (const auto& mf : kManifests) {
    kiln::BundleWriter w;
    w.Add(mf.asset, kiln::AssetType::TextAsset,
          nrbf::WriteManifest(BuildManifest(d, mf.kind, stage)));
    Write(w, stage / mf.bundle);
    out.push_back({mf.bundle, stage / mf.bundle, resfw::UpdateType::builtIn});
  }
  return out;
}

}  // namespace hearth::pack
