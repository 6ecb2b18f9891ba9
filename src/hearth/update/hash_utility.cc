/*
 * Computes MD5 and CRC32 digests as lowercase hex, checks them against expected text, derives
 * dashed names from salted MD5, and encrypts or decrypts with AES-128-CBC. The digest functions
 * for memory and streams end in the same hex conversion, so equal bytes give equal text either
 * way. The cipher key and the name salt come from the current runtime's settings, so those
 * functions need a runtime, while plain digests do not. OpenSSL contexts sit in unique_ptrs, so
 * they are freed when a CryptoError is thrown.
 */
#include "hearth/update/hash_utility.h"

#include <openssl/evp.h>

#include <memory>

#include "hearth/runtime/runtime.h"
#include "hearth/update/binary_io.h"
#include "hearth/update/crc32.h"

namespace hearth::resfw {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The high half of each byte comes first, so 0x3F becomes "3f" with lowercase digits.
std::string HexOf(const std::uint8_t* p, std::size_t n, const char* digits) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0xF]);
  }
  return out;
}

std::vector<std::uint8_t> KeyBytes() {
  const std::string& key = Runtime::Current().settings().hashKey;
  // EVP takes the key as a bare pointer and reads 16 bytes for AES-128, so a shorter key would be
  // read past its end.
  if (key.size() != 16) throw CryptoError("hash.key must be 16 bytes");
  return {key.begin(), key.end()};
}

std::vector<std::uint8_t> RunCipher(std::span<const std::uint8_t> input, bool encrypt) {
  auto key = KeyBytes();
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoError("cannot create a cipher context");
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), key.data(),
                        encrypt ? 1 : 0) != 1)
    throw CryptoError("cannot start AES-128-CBC");
  // CBC output is always whole 16-byte blocks, so any other length is cut off or not ciphertext.
  if (!encrypt && input.size() % 16 != 0)
    throw CryptoError("AES input is not a whole number of blocks");
  // Padding adds 1 to 16 bytes: 20 bytes encrypt to 32, and 16 also to 32. One spare block covers
  // the largest case.
  std::vector<std::uint8_t> out(input.size() + 16);
  int n1 = 0;
  int n2 = 0;
  // EVP takes an int length; bundle images stay far below 2 GiB.
  if (input.size() > 0x7FFFFFF0u) throw CryptoError("AES input too large");
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, input.data(), static_cast<int>(input.size())) !=
      1)
    throw CryptoError("AES update failed");
  // Encrypting writes the padded last block here; decrypting checks and strips the padding, so a
  // damaged end or a wrong key usually shows up only at this point.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
    throw CryptoError(encrypt ? "AES final block failed" : "AES padding is invalid");
  // Trims to the bytes both steps produced; after decryption this drops the padding.
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

}  // namespace

// Folds only ASCII A to Z, independent of locale, which is enough for hex digits.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string HashUtility::ToHash(std::span<const std::uint8_t> data) {
  return HexOf(data.data(), data.size(), "0123456789abcdef");
}

std::string HashUtility::GetMD5Hash(std::string_view input) {
  std::uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(input.data(), input.size(), md, &n, EVP_md5(), nullptr) != 1)
    throw CryptoError("MD5 failed");
  return ToHash({md, n});
}

std::string HashUtility::GetMD5Hash(std::istream& input) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    throw CryptoError("MD5 failed");
  char buf[65536];
  // The last, short read sets the stream's fail state but still delivers bytes, hence the gcount
  // test. For 70000 bytes the passes hash 65536 and then 4464, and the third read gets 0 and ends
  // the loop.
  while (input.read(buf, sizeof buf) || input.gcount() > 0)
    EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(input.gcount()));
  std::uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &n) != 1) throw CryptoError("MD5 failed");
  return ToHash({md, n});
}

std::string HashUtility::GetCRC32Hash(std::span<const std::uint8_t> input) {
  CRC32 crc;
  crc.HashCore(input);
  auto out = crc.HashFinal();
  return ToHash(out);
}

std::string HashUtility::GetCRC32Hash(std::string_view input) {
  return GetCRC32Hash(AsBytes(input));
}

std::string HashUtility::GetCRC32Hash(std::istream& input) {
  CRC32 crc;
  // On the stack and left uninitialised: every byte hashed was read into it first. A buffer
  // from the heap, of a size the allocator maps afresh each call, cost more than hashing a
  // small file.
  char buf[65536];
  while (input.read(buf, sizeof buf) || input.gcount() > 0)
    crc.HashCore({reinterpret_cast<const std::uint8_t*>(buf),
                  static_cast<std::size_t>(input.gcount())});
  auto out = crc.HashFinal();
  return ToHash(out);
}

std::uint32_t HashUtility::GetCrc(std::span<const std::uint8_t> bytes) {
  return CRC32::Compute(bytes);
}

// An empty hash, or one that is not 32 digits long, never matches.
bool HashUtility::VerifyMd5Hash(std::string_view input, std::string_view hash) {
  return EqualsIgnoreCase(GetMD5Hash(input), hash);
}

bool HashUtility::VerifyCrc32Hash(std::string_view input, std::string_view hash) {
  return EqualsIgnoreCase(GetCRC32Hash(input), hash);
}

// Changing the salt changes every name, so names made under different salts do not match. The hex
// is uppercase here, unlike the digests above.
std::string HashUtility::GetHashName(std::string_view input) {
  std::string s(input);
  s += Runtime::Current().settings().hashSalt;
  std::uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(s.data(), s.size(), md, &n, EVP_md5(), nullptr) != 1)
    throw CryptoError("MD5 failed");
  const std::string t = HexOf(md, n, "0123456789ABCDEF");
  std::string out;
  out.reserve(36);
  std::size_t from = 0;
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12; with four dashes that makes the 36
  // characters reserved. The last group is appended after the loop, without a dash.
  for (std::size_t at : {8u, 12u, 16u, 20u}) {
    out.append(t, from, at - from).push_back('-');
    from = at;
  }
  return out.append(t, from, std::string::npos);
}

std::vector<std::uint8_t> HashUtility::AESEncrypt(std::span<const std::uint8_t> input) {
  return RunCipher(input, true);
}

std::vector<std::uint8_t> HashUtility::AESDecrypt(std::span<const std::uint8_t> input) {
  return RunCipher(input, false);
}

}  // namespace hearth::resfw
