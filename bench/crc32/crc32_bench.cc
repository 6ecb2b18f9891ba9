// The global CRC32 class (byte-wise table) beside zlib's crc32 on the same random buffers.
// Both report bytes per second; the checksums are compared once per buffer before timing.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/util/crc32.h"

namespace {

// Seeding with the length makes the data repeatable, so both benchmarks get identical bytes at a
// given size although each builds its own buffer.
std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937_64 rng(n);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

std::uint64_t ZlibCrc(const std::vector<std::uint8_t>& bytes) {
  // crc32_z takes a size_t length, so the size is not narrowed to zlib's 32-bit uInt as crc32
  // would require.
  return ::crc32_z(0, bytes.data(), bytes.size());
}

void CheckAgreement(const std::vector<std::uint8_t>& bytes) {
  if (CRC32::GetCRC32(bytes) != ZlibCrc(bytes)) {
    std::fprintf(stderr, "CRC32 and zlib disagree on %zu bytes\n", bytes.size());
    std::abort();
  }
}

void BM_GlobalCRC32(benchmark::State& state) {
  // Declared before rt, so it is destroyed after it.
  kiln::Log log;
  hearth::Runtime rt(log);
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // Stays outside the timed loop; a mismatch aborts the process before this size is timed.
  CheckAgreement(bytes);
  // DoNotOptimize keeps the otherwise unused checksum from being discarded.
  for (auto _ : state) benchmark::DoNotOptimize(CRC32::GetCRC32(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ZlibCrc(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 4 KiB, 1 MiB and 16 MiB; keep both lists equal so the rows pair up.
BENCHMARK(BM_GlobalCRC32)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
