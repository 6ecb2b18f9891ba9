#pragma once
// Single DES in CBC mode under one key and IV, as the frame freshness token needs it. Single
// DES lives in the crypto library's "legacy" provider; each instance loads it (and "default")
// into a library context of its own, so nothing process-wide is switched on. Construction
// throws std::runtime_error when the provider or cipher is missing. Not thread-safe: one
// instance per thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace hearth {

class DesCbc {
 public:
  using Block = std::array<std::uint8_t, 8>;

  DesCbc(std::span<const std::uint8_t, 8> key, std::span<const std::uint8_t, 8> iv);
  ~DesCbc();
  DesCbc(const DesCbc&) = delete;
  DesCbc& operator=(const DesCbc&) = delete;

  // The first 8 bytes of the PKCS#7-padded CBC ciphertext of `plain`: E(key, plain ^ IV).
  [[nodiscard]] Block EncryptFirstBlock(std::span<const std::uint8_t, 8> plain);
  // The inverse on one block: D(key, block) ^ IV.
  [[nodiscard]] Block DecryptFirstBlock(std::span<const std::uint8_t, 8> block);

  // The IV made from a 64-bit integer, most significant byte first.
  [[nodiscard]] static Block IvFromInteger(std::uint64_t value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hearth
