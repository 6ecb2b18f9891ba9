#pragma once
// The global checksum class of the socket code: the standard reflected CRC-32 (polynomial
// 0xEDB88320, initial value and final exclusive-or 0xFFFFFFFF), computed byte-wise from a
// 256-entry table. The table is class-level state, kept in the current runtime and built on
// first use. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

class CRC32 {
 public:
  // The CRC of `bytes` in the low 32 bits; 0 for an empty input.
  static std::uint64_t GetCRC32(std::span<const std::uint8_t> bytes);

  // The table in use, built when missing or not 256 entries long.
  static const std::vector<std::uint64_t>& Crc32Table();
};
