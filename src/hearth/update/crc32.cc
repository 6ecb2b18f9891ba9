/*
 * Computes CRC-32 by running a raw register over the bytes and complementing it only at the end,
 * so input can be split between HashCore calls. With the default polynomial, 64 bytes or more go
 * through Fold in 16-byte blocks where the processor allows it, and SliceBy8 finishes the tail;
 * shorter input and other polynomials use SliceBy8 alone. Both must leave the same register for
 * the same bytes, since one hands over to the other.
 */
#include "hearth/update/crc32.h"

#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HEARTH_CRC_CLMUL 1
#endif

namespace hearth::resfw {

using Slices = std::array<std::array<std::uint32_t, 256>, 8>;

// Defined here to keep the table layout out of the header. The destructor and moves are defaulted
// in this file for the same reason: unique_ptr needs the complete type to delete it.
struct CRC32::Tables {
  Slices t;
};

namespace {

constexpr Slices BuildSlices(std::uint32_t polynomial) {
  Slices s{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? polynomial ^ (c >> 1) : c >> 1;
    s[0][n] = c;
  }
  // s[k][n] is the effect of byte n followed by k zero bytes; each step pushes the previous entry
  // through one more zero byte.
  for (std::uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) s[k][n] = (s[k - 1][n] >> 8) ^ s[0][s[k - 1][n] & 0xFF];
  return s;
}

constexpr Slices kDefault = BuildSlices(CRC32::DefaultPolynomial);

// Runs the raw (uncomplemented) register over the bytes, eight at a time.
std::uint32_t SliceBy8(const Slices& t, std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  while (n >= 8) {
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    // The register overlaps the first four bytes. The first byte of the block has seven more after
    // it, hence t[7], and the last has none, hence t[0].
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef HEARTH_CRC_CLMUL
// Only functions marked with this are compiled for these instructions, so they may run only after
// HasClmul says yes.
#define HEARTH_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

HEARTH_CLMUL_TARGET inline __m128i load(const std::uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x * k (both halves) plus the next block.
HEARTH_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds 64 bytes at a time with carry-less multiplication by powers of x modulo the
// polynomial, then reduces the 128-bit remainder with a Barrett step. Needs n >= 64 and a
// multiple of 16.
HEARTH_CLMUL_TARGET std::uint32_t Fold(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  // These constants belong to the default polynomial, so Fold cannot serve another one.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
    p += 64;
    n -= 64;
  }
  // The four lanes are merged in input order, each fold moving x1 on by 16 bytes to line up with
  // the next lane.
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  while (n >= 16) {
    x1 = fold(x1, k3k4, load(p));
    p += 16;
    n -= 16;
  }
  // 128 -> 64 bits, appending 32 zero bits.
  __m128i t = _mm_clmulepi64_si128(k3k4, x1, 0x01);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  // 64 -> 32 bits.
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
  x1 = _mm_xor_si128(x1, t);
  // Barrett reduction to the 32-bit remainder.
  t = x1;
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

std::uint32_t RunDefault(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
#ifdef HEARTH_CRC_CLMUL
  if (n >= 64 && HasClmul()) {
    // 100 bytes give a bulk of 96 and leave 4 for the tables.
    std::size_t bulk = n & ~std::size_t{15};
    crc = Fold(crc, p, bulk);
    p += bulk;
    n -= bulk;
  }
#endif
  return SliceBy8(kDefault, crc, p, n);
}

}  // namespace

// SliceBy8 loads words in native order and takes their low byte as the first one, which holds only
// on little-endian processors.
void CRC32::RequireLittleEndian(std::endian order) {
  if (order != std::endian::little)
    throw std::runtime_error("Not supported on Big Endian processors");
}

CRC32::CRC32() : CRC32(DefaultPolynomial, DefaultSeed) {}

CRC32::CRC32(std::uint32_t polynomial, std::uint32_t seed) : _seed(seed), _hash(seed) {
  RequireLittleEndian(std::endian::native);
  if (polynomial != DefaultPolynomial)
    _table = std::make_unique<Tables>(Tables{BuildSlices(polynomial)});
}

CRC32::~CRC32() = default;
CRC32::CRC32(CRC32&&) noexcept = default;
CRC32& CRC32::operator=(CRC32&&) noexcept = default;

void CRC32::Initialize() {
  _hash = _seed;
}

void CRC32::HashCore(std::span<const std::uint8_t> bytes) {
  _hash = _table ? SliceBy8(_table->t, _hash, bytes.data(), bytes.size())
                 : RunDefault(_hash, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 4> CRC32::HashFinal() const {
  // _hash stays unchanged, so more bytes may follow. For "123456789" with the defaults the value
  // is 0xCBF43926, returned as CB F4 39 26.
  std::uint32_t v = ~_hash;
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

std::uint32_t CRC32::Compute(std::span<const std::uint8_t> buffer) {
  return Compute(DefaultSeed, buffer);
}

// The seed is the raw register, not a finished checksum: to continue after an earlier result r,
// pass ~r.
std::uint32_t CRC32::Compute(std::uint32_t seed, std::span<const std::uint8_t> buffer) {
  return ~RunDefault(seed, buffer.data(), buffer.size());
}

std::uint32_t CRC32::Compute(std::uint32_t polynomial, std::uint32_t seed,
                             std::span<const std::uint8_t> buffer) {
  if (polynomial == DefaultPolynomial) return Compute(seed, buffer);
  // The tables are rebuilt on each call; a CRC32 object builds them once and suits repeated use of
  // another polynomial.
  auto tables = std::make_unique<Slices>(BuildSlices(polynomial));
  return ~SliceBy8(*tables, seed, buffer.data(), buffer.size());
}

}  // namespace hearth::resfw
