// resfw::CRC32 beside zlib's crc32 on the same 256 MiB buffer, in one run. Both results are
// checked equal before timing.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hearth/update/crc32.h"

namespace {

const std::vector<std::uint8_t>& Buffer() {
  static const std::vector<std::uint8_t> buf = [] {
    std::vector<std::uint8_t> b(std::size_t{256} << 20);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < b.size(); i += 8) {
      std::uint64_t v = rng();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    auto ours = hearth::resfw::CRC32::Compute(b);
    auto peer = ::crc32(0, b.data(), static_cast<uInt>(b.size()));
    if (ours != peer) {
      std::fprintf(stderr, "results differ: %08x vs %08lx\n", ours, peer);
      std::abort();
    }
    return b;
  }();
  return buf;
}

void BM_ResfwCrc32(benchmark::State& state) {
  const auto& b = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(hearth::resfw::CRC32::Compute(b));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& b = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(::crc32(0, b.data(), static_cast<uInt>(b.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

BENCHMARK(BM_ResfwCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
