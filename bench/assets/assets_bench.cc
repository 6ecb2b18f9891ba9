// The asset registry beside plain peers, in one run:
//  - 10,000 asynchronous asset loads from bundles that are already loaded: the registry's
//    bookkeeping per request (LoadAsset: lower-casing, lookup, request, references, queueing)
//    and the frames until every request is done, beside a bare cache (lower-case, hash map,
//    load from the bundle) doing the same lookups synchronously;
//  - a 100,000-asset / 20,000-bundle manifest decoded and merged into the registry tables,
//    beside a RapidJSON DOM parse of the same records merged into the same kind of tables,
//    with the heap held after merging and the peak during it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "common/heap_count.h"
#include "hearth/assets/assets.h"
#include "hearth/assets/nrbf/json.h"
#include "hearth/assets/nrbf/manifest_decoder.h"
#include "hearth/assets/nrbf/writer.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/engine.h"

namespace {

namespace fs = std::filesystem;
using hearth::resfw::AssetRequest;
using hearth::resfw::Assets;

// Asset i goes to directory and bundle i % kBundles, so each bundle gets 10000 / 10 = 1000 assets.
constexpr int kLoads = 10000;
constexpr int kBundles = 10;

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// For i = 1234 this gives "Assets/Bench/Dir4/Item1234.txt".
std::string AssetPath(int i) {
  return "Assets/Bench/Dir" + std::to_string(i % kBundles) + "/Item" + std::to_string(i) + ".txt";
}
std::string BundleName(int b) {
  return "bench" + std::to_string(b) + ".kiln3d";
}

// An engine on a manual clock, a registry, and kBundles bundles of kLoads/kBundles assets.
struct LoadWorld {
  // The member order matters: the engine takes the clock's address and the runtime takes the
  // engine, so each must be built before, and destroyed after, the one that uses it.
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  hearth::Runtime runtime{engine};
  fs::path dir = fs::temp_directory_path() / ("hearth_assets_bench_" + std::to_string(::getpid()));
  std::vector<std::shared_ptr<hearth::resfw::BundleRequest>> held;

  // Writes the bundle files first, then sets the opener, the paths and the manifest, and loads the
  // bundles last, since those loads depend on everything before them.
  LoadWorld() {
    fs::create_directories(dir);
    hearth::Manifest m;
    for (int b = 0; b < kBundles; ++b) {
      m.bundles.push_back({BundleName(b), b, {}, 0, ""});
      m.dirs.push_back("Assets/Bench/Dir" + std::to_string(b));
    }
    std::vector<kiln::BundleWriter> writers(kBundles);
    for (int i = 0; i < kLoads; ++i) {
      writers[i % kBundles].Add(AssetPath(i), kiln::AssetType::TextAsset, std::string_view("x"));
      // The last two fields are indices into m.bundles and m.dirs. They are equal here because
      // directory b and bundle b hold the same assets.
      m.assets.push_back({"Item" + std::to_string(i) + ".txt", i % kBundles, i % kBundles});
    }
    for (int b = 0; b < kBundles; ++b)
      if (writers[b].WriteFile((dir / BundleName(b)).string())) std::abort();
    hearth::resfw::Versions::Install(
        {.bundleOpener = std::make_shared<hearth::resfw::EngineBundleOpener>()});
    Assets::basePath() = dir.string() + "/";
    Assets::updatePath() = "";
    Assets::OnLoadManifest(m);
    Assets::Instance();
    // Keeping these requests keeps the bundles loaded between iterations, so the benchmarks
    // measure asset loads and not bundle opening.
    for (int b = 0; b < kBundles; ++b) held.push_back(Assets::LoadBundle(BundleName(b), false));
  }
  ~LoadWorld() {
    held.clear();
    fs::remove_all(dir);
  }
  // Time moves by a fixed 1/60 s on the manual clock, so a frame takes only as long as its work
  // and frame counts do not depend on real time.
  void Frame() {
    clock.Advance(1.0 / 60);
    engine.Step();
  }
};

// Both load benchmarks call this ahead of their measured loop, which keeps the writing and opening
// of the bundles out of the results.
LoadWorld& World() {
  static LoadWorld* w = new LoadWorld();  // lives for the process: benchmark fixtures rerun
  return *w;
}

const std::vector<std::string>& Paths() {
  static const std::vector<std::string> p = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kLoads; ++i) v.push_back(AssetPath(i));
    return v;
  }();
  return p;
}

// Each iteration issues all requests, steps frames until they are done and then releases them.
// Only the issuing loop adds to `bookkeeping`; the benchmark's own time also covers the frames and
// the unloading.
void BM_Registry_AsyncLoads10k(benchmark::State& state) {
  LoadWorld& w = World();
  std::vector<std::shared_ptr<AssetRequest>> requests;
  requests.reserve(kLoads);
  double frames = 0, bookkeeping = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : Paths())
      requests.push_back(Assets::LoadAsset(p, kiln::AssetType::TextAsset, true));
    bookkeeping +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    int n = 0;
    // Looks at the two ends first, which is cheap. That does not prove the requests between them
    // are done, so the loop below checks each one and adds any further frames to the same count.
    while (!requests.back()->isDone() || !requests.front()->isDone()) {
      w.Frame();
      ++n;
    }
    for (const auto& r : requests)
      while (!r->isDone()) {
        w.Frame();
        ++n;
      }
    frames += n;
    // The references must go before the unused assets are unloaded; otherwise the next iteration
    // would find its assets already loaded. clear() keeps the vector's capacity.
    for (auto& r : requests) Assets::UnloadAsset(r);
    requests.clear();
    Assets::UnloadUnusedAssetsNow();  // assets only: the bundles stay held
  }
  // The sum runs over all iterations: 10,000,000 ns in 2 iterations is 5,000,000 per iteration and
  // 500 ns per request.
  state.counters["bookkeeping_ns_per_request"] = bookkeeping / state.iterations() / kLoads;
  state.counters["frames"] = frames / state.iterations();
  // kLoads / 16.0 is 625, so 625 frames per iteration report as 1.
  state.counters["frames_per_request_per_executor"] = frames / state.iterations() / (kLoads / 16.0);
  state.SetItemsProcessed(state.iterations() * kLoads);
}
BENCHMARK(BM_Registry_AsyncLoads10k)->Unit(benchmark::kMillisecond);

// Borrows the bundles the registry side holds and fills the path table before the measured loop.
// The cache is new in each iteration, so each path is loaded from its bundle again.
void BM_Peer_BareCacheLoads10k(benchmark::State& state) {
  LoadWorld& w = World();
  std::vector<std::shared_ptr<kiln::AssetBundle>> bundles;
  for (auto& h : w.held) bundles.push_back(h->assetBundle());
  std::unordered_map<std::string, int> assetToBundle;
  for (int i = 0; i < kLoads; ++i) assetToBundle[Lower(AssetPath(i))] = i % kBundles;
  for (auto _ : state) {
    std::unordered_map<std::string, std::shared_ptr<kiln::Asset>> cache;
    cache.reserve(kLoads);
    for (const auto& p : Paths()) {
      std::string key = Lower(p);
      auto& slot = cache[key];
      // Only the part after the last slash is passed on: "assets/bench/dir4/item1234.txt" becomes
      // "item1234.txt".
      if (!slot) slot = bundles[assetToBundle.at(key)]->LoadAsset(key.substr(key.rfind('/') + 1));
      benchmark::DoNotOptimize(slot.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLoads);
}
BENCHMARK(BM_Peer_BareCacheLoads10k)->Unit(benchmark::kMillisecond);

// The manifest records of the nrbf benchmark: 100,000 assets, 20,000 bundles.
hearth::Manifest BigManifest() {
  // The fixed seed makes separate calls describe the same records, so the stream, the JSON and the
  // byte counts can be compared.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential step that wraps at 64 bits. The low bits of such a generator repeat
    // soonest, so the shift keeps the top 31.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  hearth::Manifest m;
  for (int d = 0; d < 2000; ++d)
    m.dirs.push_back("Assets/Art/Group" + std::to_string(d / 50) + "/Dir" + std::to_string(d));
  for (int b = 0; b < 20000; ++b) {
    hearth::BundleRef r;
    r.name = "bundle_" + std::to_string(b) + ".kiln3d";
    r.id = b;
    // Gives 0 to 4 dependencies; the draws are independent, so one can repeat or be the bundle
    // itself.
    for (std::uint32_t k = next() % 5; k > 0; --k)
      r.deps.push_back(static_cast<std::int32_t>(next() % 20000));
    r.len = 1000 + next() % 5000000;
    // Four groups of 8 hex digits and the terminating zero.
    char hash[33];
    std::snprintf(hash, sizeof hash, "%08x%08x%08x%08x", next(), next(), next(), next());
    r.hash = hash;
    m.bundles.push_back(std::move(r));
  }
  // A braced list is evaluated left to right, so the bundle index is drawn before the directory
  // index.
  for (int a = 0; a < 100000; ++a)
    m.assets.push_back({"Asset_" + std::to_string(a) + ".prefab",
                        static_cast<std::int32_t>(next() % 20000),
                        static_cast<std::int32_t>(next() % 2000)});
  return m;
}
const std::vector<std::uint8_t>& Stream() {
  static const auto bytes = hearth::nrbf::WriteManifest(BigManifest());
  return bytes;
}
const std::string& Json() {
  static const auto json = hearth::nrbf::ManifestToJson(BigManifest());
  return json;
}

struct PeerTables {
  std::unordered_map<std::string, std::string> assetToBundles;
  std::unordered_map<std::string, std::vector<std::string>> bundleToDependencies;
};

// The peer: a RapidJSON DOM of the records, merged into tables of the registry's shape.
long long HeapInUse() {
  // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both are
  // needed.
  struct mallinfo2 mi = mallinfo2();
  return static_cast<long long>(mi.uordblks + mi.hblkhd);
}

void PeerMerge(PeerTables& t, long long* withDom = nullptr) {
  rapidjson::Document d;
  d.Parse(Json().data(), Json().size());
  const auto& bundles = d["bundles"].GetArray();
  for (const auto& b : bundles) {
    std::vector<std::string> deps;
    for (const auto& dep : b["deps"].GetArray()) {
      // A dependency is an index into the bundle array, which works because BigManifest gives each
      // bundle its position as id.
      const auto& n = bundles[dep.GetUint()]["name"];
      deps.emplace_back(n.GetString(), n.GetStringLength());
    }
    t.bundleToDependencies[std::string(b["name"].GetString(), b["name"].GetStringLength())] =
        std::move(deps);
  }
  const auto& dirs = d["dirs"].GetArray();
  t.assetToBundles.reserve(d["assets"].Size());
  for (const auto& a : d["assets"].GetArray()) {
    const auto& dir = dirs[a["dir"].GetUint()];
    std::string path =
        std::string(dir.GetString(), dir.GetStringLength()) + "/" + a["name"].GetString();
    const auto& bn = bundles[a["bundle"].GetUint()]["name"];
    t.assetToBundles[Lower(std::move(path))] = std::string(bn.GetString(), bn.GetStringLength());
  }
  // Read while the DOM is still alive, so it covers DOM and merged tables together; PrintMemory
  // reports it as the peer's peak.
  if (withDom) *withDom = HeapInUse();
}

// The decoded manifest lives until the merge has returned, so the registry's counted peak includes
// both. A failed decode aborts, as it would otherwise pass for a very fast run.
void OursMerge() {
  auto m = hearth::ManifestDecoder::Decode(Stream());
  if (!m) std::abort();
  Assets::OnLoadManifest(*m);
}

void BM_Registry_ManifestDecodeMerge(benchmark::State& state) {
  kiln::Log log;
  log.SetStderr(false);
  hearth::Runtime rt(log);
  for (auto _ : state) {
    // Each merge must start from empty tables. The clearing is part of the measured time, just as
    // the peer's loop includes destroying its tables.
    Assets::ClearManifestData();
    OursMerge();
  }
  state.counters["assets"] = static_cast<double>(Assets::registry().manifestTables().AssetCount());
}
BENCHMARK(BM_Registry_ManifestDecodeMerge)->Unit(benchmark::kMillisecond);

void BM_Peer_RapidJsonDomMerge(benchmark::State& state) {
  for (auto _ : state) {
    PeerTables t;
    PeerMerge(t);
    benchmark::DoNotOptimize(t.assetToBundles.size());
  }
}
BENCHMARK(BM_Peer_RapidJsonDomMerge)->Unit(benchmark::kMillisecond);

// The bytes the records themselves hold: string bytes and integers.
std::size_t RecordsBytes(const hearth::Manifest& m) {
  // The constants are integer sizes: 8 for an asset's two indices, 4 for a bundle's id, 4 per
  // dependency and 8 for its length. "Asset_7.prefab" counts 14 + 8 = 22 bytes.
  std::size_t n = 0;
  for (const auto& s : m.dirs) n += s.size();
  for (const auto& a : m.assets) n += a.name.size() + 8;
  for (const auto& b : m.bundles) n += b.name.size() + 4 + 4 * b.deps.size() + 8 + b.hash.size();
  return n;
}

// The bytes of the merged tables' keys and values, spelled out: every lower-cased path with
// its bundle's name, every bundle with its dependency names.
std::size_t MergedBytes() {
  // A name is counted at each use, so tables that share their strings can hold less than this sum.
  const auto& tables = Assets::registry().manifestTables();
  std::size_t n = 0;
  tables.ForEachAsset(
      [&](std::string_view path, std::string_view bundle) { n += path.size() + bundle.size(); });
  tables.ForEachDependencyEntry([&](std::string_view bundle, const auto& deps) {
    n += bundle.size();
    for (std::string_view d : deps) n += d.size();
  });
  return n;
}

// Heap in use is read from the allocator (RapidJSON's DOM allocates with malloc, not new);
// the registry's peak comes from counting its allocations.
void PrintMemory() {
  (void)Stream();
  (void)Json();
  std::printf("manifest: stream %zu bytes, JSON %zu bytes\n", Stream().size(), Json().size());
  {
    kiln::Log log;
    log.SetStderr(false);
    hearth::Runtime rt(log);
    (void)Assets::registry();
    // Taken once the stream, the JSON, the runtime and the registry exist, so the difference shows
    // only what decoding and merging add.
    const long long before = HeapInUse();
    bench::heap::Start();
    OursMerge();
    bench::heap::Stop();
    // Read after OursMerge has returned and freed the decoded manifest, so what remains is the
    // registry's own data.
    const double held = static_cast<double>(HeapInUse() - before);
    const double records = static_cast<double>(RecordsBytes(BigManifest()));
    const double merged = static_cast<double>(MergedBytes());
    std::printf("records' own bytes %.1f MB; the merged tables' keys and values %.1f MB\n",
                records / 1048576.0, merged / 1048576.0);
    std::printf(
        "registry (NRBF decode + merge): %.1f MB held after merging (%.1fx the records, %.1fx "
        "the tables' own bytes), %.1f MB peak; the tables' arrays %.1f MB\n",
        held / 1048576.0, held / records, held / merged,
        static_cast<double>(bench::heap::Peak()) / 1048576.0,
        static_cast<double>(Assets::registry().manifestTables().HeapBytes()) / 1048576.0);
  }
  {
    // The registry's runtime ended with the scope above, and the peer gets a baseline of its own.
    // By the time of the print the DOM is freed and only `t` is left.
    PeerTables t;
    const long long before = HeapInUse();
    long long withDom = 0;
    PeerMerge(t, &withDom);
    std::printf("peer (RapidJSON DOM + merge):   %.1f MB held after merging, %.1f MB peak\n",
                (HeapInUse() - before) / 1048576.0, (withDom - before) / 1048576.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the benchmarks, whose bundles and caches would otherwise already be on the heap.
  // It also builds the stream and the JSON, so no benchmark pays for encoding them.
  PrintMemory();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so whatever is left here is a mistake on the command
  // line.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
