/*
 * Checks the CRC class against published check values and against zlib. The helpers give byte
 * views of text, repeatable random data and zlib's own answer, so the long inputs are compared
 * with an independent implementation. The tests move from one-shot results through streamed chunks
 * and chained seeds to a second polynomial, and end with the byte-order check.
 */
#include "hearth/update/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>

namespace {

using hearth::resfw::CRC32;

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

std::uint32_t Zlib(std::span<const std::uint8_t> b, uLong start = 0) {
  return static_cast<std::uint32_t>(::crc32(start, b.data(), static_cast<uInt>(b.size())));
}

TEST(ResfwCrc32, CheckValueAndBigEndianDigest) {
  EXPECT_EQ(CRC32::Compute(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(CRC32::Compute(std::span<const std::uint8_t>{}), 0u);
  CRC32 crc;
  crc.HashCore(Bytes("123456789"));
  auto d = crc.HashFinal();
  EXPECT_EQ(d, (std::array<std::uint8_t, 4>{0xCB, 0xF4, 0x39, 0x26}));
  // HashFinal leaves the object to be reset by hand; after Initialize a digest over no bytes must
  // be zero again, with nothing left of the earlier input.
  crc.Initialize();
  auto empty = crc.HashFinal();
  EXPECT_EQ(empty, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// Every length up to a few folding blocks and beyond, at every alignment of a 16-byte line,
// so that the vector path, its tail and the table path all meet zlib.
TEST(ResfwCrc32, EqualsZlibOnManyLengthsAndAlignments) {
  // The largest case needs 69983 bytes from offset 15, which ends at 69998, just inside the
  // buffer.
  auto buf = Random(70000, 1);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 1023u, 4096u, 4103u, 65536u, 69983u}) lengths.push_back(n);
  for (std::size_t align = 0; align < 16; ++align)
    for (std::size_t n : lengths) {
      std::span<const std::uint8_t> s(buf.data() + align, n);
      ASSERT_EQ(CRC32::Compute(s), Zlib(s)) << "len " << n << " align " << align;
    }
}

TEST(ResfwCrc32, IncrementalFeedingAndSeedChainingEqualOneShot) {
  auto buf = Random(1 << 20, 2);
  std::span<const std::uint8_t> all(buf);
  CRC32 crc;
  std::mt19937 rng(3);
  for (std::size_t at = 0; at < buf.size();) {
    // The remainder can be 0, so empty chunks are fed as well; the minimum trims the last chunk to
    // what is left.
    std::size_t n = std::min<std::size_t>(rng() % 5000, buf.size() - at);
    crc.HashCore(all.subspan(at, n));
    at += n;
  }
  auto d = crc.HashFinal();
  // Only d[0] needs the cast: shifted by 24 as a signed int, a byte of 0x80 or more would reach
  // the sign bit.
  std::uint32_t v = (std::uint32_t{d[0]} << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
  EXPECT_EQ(v, Zlib(all));
  // Compute(seed, ...) continues from a raw register, as zlib continues from a result.
  std::uint32_t first = CRC32::Compute(all.first(1000));
  // A finished CRC is the complement of the register, so ~first recovers the raw state that this
  // overload takes, while zlib takes the finished value itself.
  EXPECT_EQ(CRC32::Compute(~first, all.subspan(1000)), Zlib(all.subspan(1000), first));
}

TEST(ResfwCrc32, OtherPolynomialUsesItsOwnTable) {
  // CRC-32C check value.
  EXPECT_EQ(CRC32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes("123456789")), 0xE3069283u);
  CRC32 c(0x82F63B78u, 0xFFFFFFFFu);
  c.HashCore(Bytes("12345"));
  c.HashCore(Bytes("6789"));
  EXPECT_EQ(c.HashFinal(), (std::array<std::uint8_t, 4>{0xE3, 0x06, 0x92, 0x83}));
  EXPECT_EQ(CRC32::Compute(CRC32::DefaultPolynomial, CRC32::DefaultSeed, Bytes("123456789")),
            0xCBF43926u);
}

TEST(ResfwCrc32, RefusesBigEndianProcessors) {
  try {
    CRC32::RequireLittleEndian(std::endian::big);
    FAIL() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not supported on Big Endian processors");
  }
  EXPECT_NO_THROW(CRC32::RequireLittleEndian(std::endian::little));
}

}  // namespace
