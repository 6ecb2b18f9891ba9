/*
 * Encrypts text under a 16-character prefix made from a tick count and puts that prefix in front
 * of the Base64 ciphertext. Wrapping runs Md5Hex, AesCbc and Base64Encode in that order;
 * unwrapping cuts the prefix off again, then runs Base64Decode and AesCbc. The failures these
 * helpers detect surface as CommonHashError.
 */
#include "hearth/util/common_hash.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <vector>

namespace hearth {
namespace {

// Ticks from 0001-01-01 to 1970-01-01: 719162 days of 864000000000 ticks each.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000LL;

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr))
    throw CommonHashError("md5 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// `keyAndIv` must hold at least 16 bytes: the cipher reads that many through a bare pointer, with
// no length to check.
std::string AesCbc(std::string_view data, std::string_view keyAndIv, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  auto key = reinterpret_cast<const unsigned char*>(keyAndIv.data());
  if (!ctx || !EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key, encrypt ? 1 : 0))
    throw CommonHashError("cipher init failed");
  // Padding adds 1 to 16 bytes, so one spare block is enough: 5 bytes encrypt to 16, and 16 bytes
  // to 32.
  std::string out(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto o = reinterpret_cast<unsigned char*>(out.data());
  if (!EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), o + n1, &n2))
    throw CommonHashError(encrypt ? "encryption failed" : "decryption failed: bad padding");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL the encoder
  // writes: 16 bytes need 24 + 1. The resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw CommonHashError("not Base64 text");
  // Padding only at the very end: the library's decoder takes a "=" anywhere as zero bits.
  std::size_t pads = 0;
  while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  if (pads > 2) throw CommonHashError("not Base64 text");
  for (char c : text.substr(0, text.size() - pads))
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'))
      throw CommonHashError("not Base64 text");
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) throw CommonHashError("not Base64 text");
  // The decoder counts padding as zero bytes, so they are cut off here: "QQ==" decodes to 3 bytes,
  // of which 1 is kept.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

std::int64_t UtcTicksNow() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return kUnixEpochTicks + ns / 100;
}

std::string WrapCommonHashAt(std::string_view input, std::int64_t utcTicks) {
  // Half of the 32 hex digits gives the 16 bytes that AES-128 takes as key and as IV.
  std::string prefix = Md5Hex(std::to_string(utcTicks)).substr(0, 16);
  return prefix + Base64Encode(AesCbc(input, prefix, true));
}

std::string GetCommonHash(std::string_view input, bool isDecode) {
  if (!isDecode) return WrapCommonHashAt(input, UtcTicksNow());
  // A text of exactly 16 characters passes this check but fails in the cipher's final step,
  // because padded ciphertext is never empty.
  if (input.size() < 16) throw CommonHashError("wrapped text shorter than its prefix");
  return AesCbc(Base64Decode(input.substr(16)), input.substr(0, 16), false);
}

}  // namespace hearth
