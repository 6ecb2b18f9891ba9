#pragma once
// The update system's checksum: the standard CRC-32 of ISO-HDLC (reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, final complement), identical to zlib's crc32. As a
// hash-algorithm object it starts from its seed, takes bytes through HashCore and yields the
// complemented value as four big-endian bytes. The default polynomial runs on carry-less
// multiplication where the processor has it, else on compile-time slicing-by-8 tables; other
// polynomials build their own tables per object. Objects are not thread-safe; the static
// Compute functions are.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>

namespace hearth::resfw {

class CRC32 {
 public:
  static constexpr std::uint32_t DefaultPolynomial = 0xEDB88320u;
  static constexpr std::uint32_t DefaultSeed = 0xFFFFFFFFu;

  // Throws std::runtime_error "Not supported on Big Endian processors" on such a processor.
  CRC32();
  CRC32(std::uint32_t polynomial, std::uint32_t seed);
  ~CRC32();
  CRC32(CRC32&&) noexcept;
  CRC32& operator=(CRC32&&) noexcept;

  // Restarts the running value from the seed.
  void Initialize();
  void HashCore(std::span<const std::uint8_t> bytes);
  // The complemented running value, most significant byte first.
  [[nodiscard]] std::array<std::uint8_t, 4> HashFinal() const;
  static constexpr int HashSize = 32;

  [[nodiscard]] static std::uint32_t Compute(std::span<const std::uint8_t> buffer);
  [[nodiscard]] static std::uint32_t Compute(std::uint32_t seed,
                                             std::span<const std::uint8_t> buffer);
  [[nodiscard]] static std::uint32_t Compute(std::uint32_t polynomial, std::uint32_t seed,
                                             std::span<const std::uint8_t> buffer);

  // The refusal of the constructors, exposed so that it can be checked for either order.
  static void RequireLittleEndian(std::endian order);

 private:
  struct Tables;
  std::uint32_t _seed;
  std::uint32_t _hash;
  std::unique_ptr<Tables> _table;  // null for the default polynomial
};

}  // namespace hearth::resfw
