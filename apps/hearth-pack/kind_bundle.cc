// Bundles (".kiln3d"), and NRBF streams and manifests, loose or inside a manifest bundle.

#include <fstream>

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/json.h"
#include "hearth/assets/nrbf/reader.h"
#include "kiln/bundle/asset_bundle.h"

namespace hearth::pack {
namespace {

// Holds the whole file in memory; an empty file gives an empty vector, not an error.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the file");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsBundle(const std::vector<std::uint8_t>& bytes) {
  // The size test must come first, because std::equal reads as many bytes as the magic has without
  // knowing where the vector ends.
  return bytes.size() >= sizeof(kiln::kBundleMagic) &&
         std::equal(std::begin(kiln::kBundleMagic), std::end(kiln::kBundleMagic), bytes.begin());
}

// The stream itself, or the first text asset of a bundle (a manifest bundle holds one).
std::vector<std::uint8_t> StreamBytes(const std::filesystem::path& path) {
  auto bytes = ReadAll(path);
  // Anything without the bundle magic is taken to be a loose stream and left for the caller's
  // decoder to judge.
  if (!IsBundle(bytes)) return bytes;
  std::string error;
  // The bytes are moved into the loader here, so they must not be used below this point.
  auto bundle = kiln::AssetBundle::LoadFromMemory(std::move(bytes), error);
  if (!bundle) throw std::runtime_error(error);
  for (const auto& e : bundle->entries()) {
    // The first text asset in entry order wins; assets of other types before it are skipped and
    // later text assets are not looked at.
    if (e.type != kiln::AssetType::TextAsset) continue;
    auto text = bundle->LoadAsset<kiln::TextAsset>(e.path, kiln::AssetType::TextAsset);
    if (!text) throw std::runtime_error(bundle->lastError());
    return text->bytes();
  }
  throw std::runtime_error("the bundle holds no text asset");
}

}  // namespace

// Lists the entry table without loading any asset. The casts on offset and size select the 64-bit
// overload of Field.
std::string InspectBundle(const std::filesystem::path& path) {
  std::string error;
  auto bundle = kiln::AssetBundle::LoadFromFile(path.string(), 0, error);
  if (!bundle) throw std::runtime_error(error);
  JsonOut j;
  j.Begin().Field("kind", "bundle").BeginArray("entries");
  for (const auto& e : bundle->entries())
    j.Begin()
        .Field("path", e.path)
        .Field("type", kiln::AssetTypeName(e.type))
        .Field("offset", static_cast<std::int64_t>(e.offset))
        .Field("size", static_cast<std::int64_t>(e.size))
        .End();
  return j.EndArray().End().Text();
}

// StreamBytes lets this accept a loose stream or a bundle. A failed decode comes back as a value,
// and is thrown here because InspectFile expects readers to throw.
std::string InspectNrbf(const std::filesystem::path& path) {
  auto graph = nrbf::Decode(StreamBytes(path));
  if (!graph) throw std::runtime_error(graph.error().ToString());
  return nrbf::GraphToJson(*graph);
}

// Takes its bytes the same way as InspectNrbf, but binds them to a manifest rather than dumping
// the raw object graph.
std::string InspectManifest(const std::filesystem::path& path) {
  auto manifest = UBinder::Decode(StreamBytes(path));
  if (!manifest) throw std::runtime_error(manifest.error().ToString());
  return nrbf::ManifestToJson(*manifest);
}

}  // namespace hearth::pack
