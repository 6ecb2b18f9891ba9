// resfw::CRC32 beside zlib's crc32 on the same 256 MiB buffer, in one run. Both results are
// checked equal before timing. The stream cases time HashUtility::GetCRC32Hash on a small
// file's worth of bytes beside zlib reading the same stream, where the per-call set-up of the
// read buffer, not the checksum, is what shows.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hearth/update/crc32.h"
#include "hearth/update/hash_utility.h"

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
  for (auto _ : state) benchmark::DoNotOptimize(::crc32(0, b.data(), static_cast<uInt>(b.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

// The first `state.range(0)` bytes of the shared buffer as a stream, rewound per iteration.
std::istringstream SmallStream(const benchmark::State& state) {
  const auto& b = Buffer();
  return std::istringstream(
      std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(state.range(0))));
}

void Rewind(std::istringstream& in) {
  in.clear();
  in.seekg(0);
}

void BM_GetCRC32HashStream(benchmark::State& state) {
  auto in = SmallStream(state);
  for (auto _ : state) {
    Rewind(in);
    benchmark::DoNotOptimize(hearth::resfw::HashUtility::GetCRC32Hash(in));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

void BM_ZlibCrc32Stream(benchmark::State& state) {
  auto in = SmallStream(state);
  for (auto _ : state) {
    Rewind(in);
    char buf[65536];
    uLong crc = ::crc32(0, nullptr, 0);
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(in.gcount()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

BENCHMARK(BM_ResfwCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCRC32HashStream)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ZlibCrc32Stream)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
