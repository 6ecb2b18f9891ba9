// Decoding a large manifest (100,000 assets, 20,000 bundles) written by our writer, through
// the graph (decode, then bind) and straight into the records, beside RapidJSON's DOM parse
// of the same records written as JSON, in one run. Before the timings it
// prints the sizes: stream, JSON, the records' own payload, and the heap held by the decoded
// graph, the bound records, a registry-style merge of them and the RapidJSON document.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/heap_count.h"
#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/json.h"
#include "hearth/assets/nrbf/manifest_decoder.h"
#include "hearth/assets/nrbf/reader.h"
#include "hearth/assets/nrbf/writer.h"

namespace {

using hearth::AssetRef;
using hearth::BundleRef;
using hearth::Manifest;

// The generator starts from a fixed seed, so every run builds the same manifest. Indexes are drawn
// modulo the list sizes, which keeps each dependency, bundle and directory index inside its list;
// change a loop bound and the matching modulus together.
Manifest BigManifest() {
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 31 bits of the state. The low bits of such a generator repeat with
    // short periods, and 31 bits also fit a signed 32-bit integer.
    return static_cast<std::uint32_t>(seed >> 33);
  };
  Manifest m;
  m.activeVariants = {"hd", "sd"};
  // Fifty directories share a group: d = 51 gives "Assets/Art/Group1/Dir51".
  for (int d = 0; d < 2000; ++d)
    m.dirs.push_back("Assets/Art/Group" + std::to_string(d / 50) + "/Dir" + std::to_string(d));
  for (int b = 0; b < 20000; ++b) {
    BundleRef r;
    r.name = "bundle_" + std::to_string(b) + ".kiln3d";
    // The id equals the position in the list, so a dependency number can be used directly as an
    // index, as Merge does.
    r.id = b;
    // The count is drawn once, in the initializer, giving 0 to 4 dependencies. Nothing stops a
    // bundle from drawing the same number twice or its own.
    for (std::uint32_t k = next() % 5; k > 0; --k)
      r.deps.push_back(static_cast<std::int32_t>(next() % 20000));
    r.len = 1000 + next() % 5000000;
    // Four zero-padded groups of eight hex digits plus the terminator fill exactly 33 bytes.
    char hash[33];
    std::snprintf(hash, sizeof hash, "%08x%08x%08x%08x", next(), next(), next(), next());
    r.hash = hash;
    m.bundles.push_back(std::move(r));
  }
  for (int a = 0; a < 100000; ++a) {
    m.assets.push_back({"asset_" + std::to_string(a) + ".prefab",
                        static_cast<std::int32_t>(next() % 20000),
                        static_cast<std::int32_t>(next() % 2000)});
  }
  return m;
}

// Built on first use and then shared. Stream() and Json() derive from this one object, and main
// touches all three before measuring, so building them falls outside the timings and the heap
// figures.
const Manifest& Records() {
  static const Manifest m = BigManifest();
  return m;
}
const std::vector<std::uint8_t>& Stream() {
  static const std::vector<std::uint8_t> bytes = hearth::nrbf::WriteManifest(Records());
  return bytes;
}
const std::string& Json() {
  static const std::string json = hearth::nrbf::ManifestToJson(Records());
  return json;
}

// Expects the layout ManifestToJson writes, since members are looked up without a check for
// absence. Strings are copied by length, so the result doesn't depend on the document afterwards.
Manifest BindJson(const rapidjson::Document& d) {
  Manifest m;
  for (const auto& v : d["activeVariants"].GetArray())
    m.activeVariants.emplace_back(v.GetString(), v.GetStringLength());
  for (const auto& v : d["dirs"].GetArray())
    m.dirs.emplace_back(v.GetString(), v.GetStringLength());
  // GetArray returns a temporary wrapper; binding it to a const reference keeps it alive to the
  // end of the function.
  const auto& assets = d["assets"].GetArray();
  m.assets.reserve(assets.Size());
  for (const auto& v : assets) {
    m.assets.push_back({std::string(v["name"].GetString(), v["name"].GetStringLength()),
                        v["bundle"].GetInt(), v["dir"].GetInt()});
  }
  const auto& bundles = d["bundles"].GetArray();
  m.bundles.reserve(bundles.Size());
  for (const auto& v : bundles) {
    // The initializers follow the field order of BundleRef: name, id, deps, len, hash. The
    // dependencies start empty and are filled just below.
    BundleRef r{std::string(v["name"].GetString(), v["name"].GetStringLength()),
                v["id"].GetInt(),
                {},
                v["len"].GetInt64(),
                std::string(v["hash"].GetString(), v["hash"].GetStringLength())};
    for (const auto& dep : v["deps"].GetArray()) r.deps.push_back(dep.GetInt());
    m.bundles.push_back(std::move(r));
  }
  return m;
}

// What the registry keeps after merging: lowercased path -> bundle name, bundle -> dep names.
struct Merged {
  std::unordered_map<std::string, std::string> assetToBundle;
  // Names are stored as full copies rather than indexes, so their text counts in the merged heap
  // figure.
  std::unordered_map<std::string, std::vector<std::string>> bundleToDeps;
};

// Bundle and directory numbers index the lists unchecked, so they must be in range. An asset
// "asset_0.prefab" in directory 51 gets the key "assets/art/group1/dir51/asset_0.prefab"; if two
// assets gave the same key, the later one would win.
Merged Merge(const Manifest& m) {
  Merged out;
  for (const BundleRef& b : m.bundles) {
    // The lookup creates the entry, so a bundle without dependencies still appears, with an empty
    // list.
    auto& deps = out.bundleToDeps[b.name];
    for (std::int32_t d : b.deps) deps.push_back(m.bundles[d].name);
  }
  for (const AssetRef& a : m.assets) {
    std::string path = m.dirs[a.dir] + "/" + a.name;
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    out.assetToBundle[path] = m.bundles[a.bundle].name;
  }
  return out;
}

// Counts text without terminators or length prefixes, and numbers at their fixed width: 8 for an
// asset's two indexes, 4 for a bundle id or dependency, 8 for its length. "bundle_0.kiln3d" with
// two dependencies and a 32-digit hash gives 15 + 4 + 8 + 8 + 32 = 67.
std::size_t PayloadBytes(const Manifest& m) {
  std::size_t n = 0;
  for (const auto& s : m.activeVariants) n += s.size();
  for (const auto& s : m.dirs) n += s.size();
  for (const AssetRef& a : m.assets) n += a.name.size() + 8;
  for (const BundleRef& b : m.bundles)
    n += b.name.size() + 4 + 4 * b.deps.size() + 8 + b.hash.size();
  return n;
}

template <class F>
long long HeapOf(F&& make) {
  // The second reading is taken while the value is still alive, so the difference is what the
  // result holds; temporaries freed inside make() cancel out.
  const long long before = bench::heap::Live();
  auto value = make();
  const long long after = bench::heap::Live();
  benchmark::DoNotOptimize(value);
  return after - before;
}

void PrintSizes() {
  bench::heap::Start();
  const Manifest& m = Records();
  auto mb = [](double n) { return n / (1024.0 * 1024.0); };
  std::printf("manifest: %zu assets, %zu bundles, %zu dirs\n", m.assets.size(), m.bundles.size(),
              m.dirs.size());
  std::printf("  records' own payload        %8.2f MB\n", mb(PayloadBytes(m)));
  std::printf("  NRBF stream                 %8.2f MB\n", mb(Stream().size()));
  std::printf("  JSON text                   %8.2f MB\n", mb(Json().size()));
  std::printf("  heap: decoded graph         %8.2f MB\n",
              mb(HeapOf([] { return hearth::nrbf::Decode(Stream()); })));
  std::printf("  heap: bound records         %8.2f MB\n",
              mb(HeapOf([] { return hearth::UBinder::Decode(Stream()); })));
  std::printf("  heap: direct-decoded records%8.2f MB\n",
              mb(HeapOf([] { return hearth::ManifestDecoder::Decode(Stream()); })));
  std::printf("  heap: merged tables         %8.2f MB\n", mb(HeapOf([&] { return Merge(m); })));
  rapidjson::Document d;
  d.Parse(Json().c_str(), Json().size());
  // This is the capacity of the document's own pool allocator, including reserved but unused room,
  // not a HeapOf difference.
  std::printf("  RapidJSON document          %8.2f MB\n\n", mb(d.GetAllocator().Capacity()));
  bench::heap::Stop();
}

void BM_NrbfDecodeGraph(benchmark::State& state) {
  for (auto _ : state) {
    // The graph is destroyed at the end of each iteration, so the time includes freeing it.
    auto g = hearth::nrbf::Decode(Stream());
    if (!g.ok()) state.SkipWithError(g.error().reason.c_str());
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Stream().size()));
}

void BM_NrbfDecodeAndBind(benchmark::State& state) {
  for (auto _ : state) {
    auto m = hearth::UBinder::Decode(Stream());
    if (!m.ok()) state.SkipWithError(m.error().reason.c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Stream().size()));
}

void BM_NrbfDirectDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto m = hearth::ManifestDecoder::DecodeDirect(Stream());
    // An empty result is reported as an error, so a run that didn't take the direct path can't
    // pass for a timing of it.
    if (!m) state.SkipWithError("the direct path gave up");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Stream().size()));
}

void BM_RapidJsonDomParse(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(Json().c_str(), Json().size());
    if (d.HasParseError()) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(d);
  }
  // The rate is per byte of JSON text, while the NRBF benchmarks use the stream's size. Compare
  // the formats by time per iteration, since both inputs hold the same records.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Json().size()));
}

void BM_RapidJsonParseAndBind(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(Json().c_str(), Json().size());
    // The counterpart of BM_NrbfDecodeAndBind: both end with a filled Manifest.
    Manifest m = BindJson(d);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Json().size()));
}

BENCHMARK(BM_NrbfDecodeGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NrbfDecodeAndBind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NrbfDirectDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParseAndBind)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rapidjson::Document d;
  d.Parse(Json().c_str(), Json().size());
  auto decoded = hearth::UBinder::Decode(Stream());
  auto direct = hearth::ManifestDecoder::DecodeDirect(Stream());
  // All three routes must reproduce the source records before anything is measured. The order
  // matters: ok() and the test of direct come before the dereferences that rely on them.
  if (!decoded.ok() || *decoded != Records() || !direct || *direct != Records() ||
      BindJson(d) != Records()) {
    std::fprintf(stderr, "the two inputs do not hold the same records\n");
    return 1;
  }
  PrintSizes();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
