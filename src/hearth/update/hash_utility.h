#pragma once
// Hex texts of MD5 and CRC-32, the hashed file names of the packed resources and the AES
// routine of resource encryption (AES-128-CBC, PKCS#7, the key bytes doubling as the IV).
// The key and the name salt are the build settings "hash.key" and "hash.salt" of the current
// runtime, so that the client and the content tools agree. Class-level and stateless; main
// thread (the settings are read from the current runtime).

#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::resfw {

// Decryption of bytes that are not the output of AESEncrypt under the current key.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HashUtility {
 public:
  // Lower-case hex, two digits per byte.
  [[nodiscard]] static std::string ToHash(std::span<const std::uint8_t> data);

  [[nodiscard]] static std::string GetMD5Hash(std::string_view input);
  [[nodiscard]] static std::string GetMD5Hash(std::istream& input);

  // Eight lower-case hex digits, most significant byte first.
  [[nodiscard]] static std::string GetCRC32Hash(std::span<const std::uint8_t> input);
  [[nodiscard]] static std::string GetCRC32Hash(std::string_view input);
  [[nodiscard]] static std::string GetCRC32Hash(std::istream& input);
  [[nodiscard]] static std::uint32_t GetCrc(std::span<const std::uint8_t> bytes);

  [[nodiscard]] static bool VerifyMd5Hash(std::string_view input, std::string_view hash);
  [[nodiscard]] static bool VerifyCrc32Hash(std::string_view input, std::string_view hash);

  // MD5 of input + salt in upper-case hex, grouped 8-4-4-4-12 with "-".
  [[nodiscard]] static std::string GetHashName(std::string_view input);

  [[nodiscard]] static std::vector<std::uint8_t> AESEncrypt(std::span<const std::uint8_t> input);
  // Throws CryptoError when the input is not a whole number of blocks or its padding is bad.
  [[nodiscard]] static std::vector<std::uint8_t> AESDecrypt(std::span<const std::uint8_t> input);
};

// Equal ignoring ASCII case.
[[nodiscard]] bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace hearth::resfw
