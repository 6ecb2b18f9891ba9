// Opening one bundle inside a ~1 GiB virtual disk "res" through the registry (LoadBundle ->
// the version store finds the bundle in the disk -> the engine bundle opened at its offset)
// and loading all its assets, beside a peer that first copies the bundle's bytes out of the
// disk and opens the copy from memory. For each it prints the bytes the process read
// (/proc/self/io rchar, which counts every read call whether or not the page cache serves it)
// next to the bundle's and the disk's sizes, and the time; median and spread over the rounds.
// Usage: hearth_disk_open_bench [DIR] [BUNDLES] [BUNDLE_MIB] [ROUNDS]
// (defaults: a new directory under the temp directory, 256, 4, 15).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hearth/assets/assets.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/bundle_opener_engine.h"
#include "hearth/update/version_list.h"
#include "hearth/update/versions.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/bundle/bundle_format.h"
#include "kiln/core/engine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hearth::resfw::Assets;
using hearth::resfw::Versions;
using hearth::resfw::VFile;

namespace {

constexpr int kAssetsPerBundle = 4;

long long ReadChars() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  std::fprintf(stderr, "no rchar in /proc/self/io\n");
  std::exit(1);
}

// What one ReadChars costs in rchar itself (it reads /proc/self/io), taken off each delta.
long long ReadCharsOverhead() {
  const long long a = ReadChars();
  return ReadChars() - a;
}

std::string BundleName(int b) {
  return "bundles/b" + std::to_string(b) + ".kiln3d";
}

std::vector<std::uint8_t> BundleImage(int b, std::size_t bundleBytes) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(b) + 1);
  kiln::BundleWriter writer;
  const std::size_t assetBytes = bundleBytes / kAssetsPerBundle - 256;
  for (int a = 0; a < kAssetsPerBundle; ++a) {
    std::vector<std::uint8_t> bytes(assetBytes);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t w = rng();
      std::copy_n(reinterpret_cast<const std::uint8_t*>(&w), 8, bytes.data() + i);
    }
    writer.Add("Assets/B" + std::to_string(b) + "/item" + std::to_string(a) + ".bytes",
               kiln::AssetType::TextAsset, std::move(bytes));
  }
  return writer.Build();
}

// Header first, then the images back to back, as the version store lays out its disk.
std::vector<VFile> WriteDisk(const std::string& path, int bundles, std::size_t bundleBytes) {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<VFile> files;
  std::ofstream out(path, std::ios::binary);
  for (int b = 0; b < bundles; ++b) {
    VFile f;
    f.name = BundleName(b);
    f.len = static_cast<std::int64_t>(BundleImage(b, bundleBytes).size());
    f.hash = std::to_string(b);
    files.push_back(f);
  }
  out << hearth::resfw::SerializeDiskHeader(files);
  for (int b = 0; b < bundles; ++b) {
    const auto image = BundleImage(b, bundleBytes);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return files;
}

struct Sample {
  long long read = 0;
  double ms = 0;
};

struct Summary {
  double median, low, high;
};

Summary Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char* what, const std::vector<Sample>& samples, long long bundleBytes) {
  std::vector<double> read, ms;
  for (const Sample& s : samples) read.push_back(static_cast<double>(s.read)), ms.push_back(s.ms);
  const Summary r = Summarise(read), t = Summarise(ms);
  std::printf("%-34s read %10.0f B (%.3fx bundle, min %.0f max %.0f)  %7.2f ms [%.2f .. %.2f]\n",
              what, r.median, r.median / static_cast<double>(bundleBytes), r.low, r.high, t.median,
              t.low, t.high);
}

std::size_t LoadAll(kiln::AssetBundle& bundle) {
  std::size_t bytes = 0;
  for (const auto& asset : bundle.LoadAllAssets()) {
    auto* text = dynamic_cast<const kiln::TextAsset*>(asset.get());
    if (text == nullptr) std::abort();
    bytes += text->bytes().size();
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ownDir = argc < 2 || std::string(argv[1]).empty();
  const fs::path dir =
      ownDir ? fs::temp_directory_path() / ("hearth_disk_open_bench_" + std::to_string(::getpid()))
             : fs::path(argv[1]);
  const int bundles = argc > 2 ? std::atoi(argv[2]) : 256;
  const std::size_t bundleBytes = static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 4) << 20;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;
  if (bundles < 2 || bundleBytes == 0 || rounds < 1 || rounds > bundles) {
    std::fprintf(stderr, "usage: hearth_disk_open_bench [DIR] [BUNDLES] [BUNDLE_MIB] [ROUNDS]\n");
    return 2;
  }
  fs::create_directories(dir);
  const std::string diskPath = (dir / "res").string();
  const std::vector<VFile> files = WriteDisk(diskPath, bundles, bundleBytes);
  const auto diskSize = static_cast<long long>(fs::file_size(diskPath));

  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  hearth::Runtime runtime{engine};
  auto& config = Versions::state().config;
  config.basePath = dir.string() + "/";
  config.enableVFS = true;
  hearth::resfw::Versions::Install(
      {.bundleOpener = std::make_shared<hearth::resfw::EngineBundleOpener>()});
  Assets::basePath() = config.basePath;
  Assets::updatePath() = "";
  if (!Versions::LoadDisk(diskPath)) return 1;

  const long long overhead = ReadCharsOverhead();
  // Rounds open bundles spread over the disk, each once per side.
  std::vector<Sample> ours, peer;
  long long sizes = 0;
  for (int r = 0; r < rounds; ++r) {
    const int b = (r * 2 + 1) * bundles / (2 * rounds);
    const VFile* f = Versions::state().disk.GetFile(BundleName(b));
    if (f == nullptr) return 1;
    sizes += f->len;
    {
      const long long before = ReadChars();
      const auto start = Clock::now();
      auto request = Assets::LoadBundle(BundleName(b), false);
      auto bundle = request->assetBundle();
      if (!bundle || LoadAll(*bundle) == 0) {
        std::fprintf(stderr, "%s: %s\n", BundleName(b).c_str(), request->error().c_str());
        return 1;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ours.push_back({ReadChars() - before - overhead, ms});
      Assets::UnloadBundleNow(request);
    }
    {
      const long long before = ReadChars();
      const auto start = Clock::now();
      std::ifstream in(diskPath, std::ios::binary);
      in.seekg(f->offset);
      std::vector<std::uint8_t> image(static_cast<std::size_t>(f->len));
      in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
      std::string error;
      auto bundle = kiln::AssetBundle::LoadFromMemory(std::move(image), error);
      if (!bundle || LoadAll(*bundle) == 0) {
        std::fprintf(stderr, "peer %s: %s\n", BundleName(b).c_str(), error.c_str());
        return 1;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      peer.push_back({ReadChars() - before - overhead, ms});
    }
  }
  const long long bundleSize = sizes / rounds;
  std::printf("disk %lld bytes (%.2f GiB), %d bundles of %lld bytes, %d assets each; %d rounds\n",
              diskSize, static_cast<double>(diskSize) / (1 << 30), bundles, bundleSize,
              kAssetsPerBundle, rounds);
  std::printf("median [min .. max]; read = bytes the process read while opening and loading\n");
  Print("registry: LoadBundle in the disk", ours, bundleSize);
  Print("peer: copy bytes out, open memory", peer, bundleSize);
  if (ownDir) fs::remove_all(dir);
  return 0;
}
