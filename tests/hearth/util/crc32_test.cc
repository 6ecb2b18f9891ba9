/*
 * Compares the checksum with the published CRC-32 check value for "123456789" and with zlib's
 * result on pseudo-random buffers.
 */
#include "hearth/util/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>

#include "hearth/runtime/runtime.h"

namespace {

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Crc32Test : public ::testing::Test {
 protected:
  kiln::Log log;
  hearth::Runtime runtime{log};
};

TEST_F(Crc32Test, StandardCheckValueAndEmptyInput) {
  EXPECT_EQ(CRC32::GetCRC32(Bytes("123456789")), 0xCBF43926u);
  // The initial inversion and the final one cancel out when no byte comes between them, which
  // leaves 0.
  EXPECT_EQ(CRC32::GetCRC32({}), 0u);
  EXPECT_EQ(CRC32::Crc32Table().size(), 256u);
}

TEST_F(Crc32Test, AgreesWithZlibOnRandomBuffers) {
  // The fixed seed repeats the same buffers on every run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  for (size_t len : {1u, 3u, 255u, 4096u, 100001u}) {
    std::vector<std::uint8_t> buf(len);
    for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(CRC32::GetCRC32(buf), ::crc32(0, buf.data(), static_cast<uInt>(len))) << len;
  }
}

}  // namespace
