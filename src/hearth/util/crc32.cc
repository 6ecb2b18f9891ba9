/*
 * Folds the input one byte at a time through a remainder table that the checksum call fetches from
 * the current runtime.
 */
#include "hearth/util/crc32.h"

#include "hearth/runtime/runtime.h"

namespace {

struct Crc32State {
  std::vector<std::uint64_t> table;
};

}  // namespace

const std::vector<std::uint64_t>& CRC32::Crc32Table() {
  auto& table = hearth::Runtime::Current().State<Crc32State>().table;
  if (table.size() != 256) {
    table.assign(256, 0);
    for (std::uint64_t n = 0; n < 256; ++n) {
      std::uint64_t c = n;
      // Eight shift steps per entry: 128 reaches 1 after seven, and the eighth makes table[128]
      // 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320ULL ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  return table;
}

std::uint64_t CRC32::GetCRC32(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const auto& table = Crc32Table();
  std::uint64_t crc = 0xFFFFFFFFULL;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFULL;
}
