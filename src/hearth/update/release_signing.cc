/*
 * Wraps OpenSSL's EVP calls so that callers handle only text: PEM for private keys, lower-case hex
 * for public keys, digests and signatures. Signing and verifying both join the tag and the message
 * before the call, so the two sides must use the same tag and the same message bytes. Signing and
 * key generation throw on failure, while verification turns malformed input and library errors
 * alike into false. OpenSSL objects are held in unique_ptr, so early returns and exceptions
 * release them.
 */
#include "hearth/update/release_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hearth::resfw {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// Writes the high half of each byte first: 0xA7 gives "a7".
std::string Hex(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of Hex for a fixed length. For "a7" the digits are 10 and 7, and 10 << 4 | 7 gives
// 167. A wrong length or an upper-case digit gives nullopt, so each value has just one accepted
// spelling.
std::optional<std::vector<unsigned char>> Unhex(std::string_view text, std::size_t bytes) {
  if (text.size() != bytes * 2) return std::nullopt;
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

Pkey ReadPrivate(std::string_view pem) {
  // The explicit size means the view needs no terminating null. The buffer is read in place, so
  // the PEM text must outlive the BIO.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // A PEM key of another kind, such as RSA, parses well but is refused here, since the callers
  // assume Ed25519 sizes.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::string RawPublic(EVP_PKEY* key) {
  unsigned char raw[kKeyBytes];
  // OpenSSL reads n as the room in the buffer and overwrites it with the length written, so it
  // must be set beforehand.
  std::size_t n = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &n) != 1 || n != kKeyBytes)
    throw std::runtime_error("cannot read the public key");
  return Hex(raw, n);
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return Hex(digest, n);
}

std::optional<std::string> FileSha256Hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> buffer(1 << 16);
  // The last read usually comes up short and sets the fail bit, yet gcount still tells how much
  // arrived. A file of 100000 bytes is hashed as 65536 and then 34464. An empty file adds nothing
  // and gets the digest of empty input.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 &&
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return std::nullopt;
  }
  // The loop ends on end of file and on a read error alike; only bad() tells them apart, and
  // without it a partly read file would get a digest.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &n) != 1) return std::nullopt;
  return Hex(digest, n);
}

SigningKeyPair GenerateSigningKey() {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw std::runtime_error("cannot make an Ed25519 key");
  Pkey key(raw);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the PEM text holds the private key unencrypted.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write the private key");
  char* data = nullptr;
  // The data pointer belongs to the BIO, so the bytes are copied into the result before the BIO is
  // freed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return {std::string(data, static_cast<std::size_t>(n)), RawPublic(key.get())};
}

std::optional<std::string> PublicKeyOf(std::string_view privatePem) {
  Pkey key = ReadPrivate(privatePem);
  if (!key) return std::nullopt;
  return RawPublic(key.get());
}

std::string SignMessage(std::string_view privatePem, std::string_view tag,
                        std::string_view message) {
  Pkey key = ReadPrivate(privatePem);
  if (!key) throw std::runtime_error("not an Ed25519 private key");
  std::string text = std::string(tag) + std::string(message);
  MdCtx ctx(EVP_MD_CTX_new());
  unsigned char sig[kSignatureBytes];
  std::size_t n = sizeof sig;
  // Ed25519 does its own hashing, so no digest is named, and it works only in one call over the
  // whole message, which is why tag and message were joined.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1)
    throw std::runtime_error("cannot sign");
  return Hex(sig, n);
}

bool VerifyMessage(std::string_view publicHex, std::string_view tag, std::string_view message,
                   std::string_view signatureHex) {
  auto pub = Unhex(publicHex, kKeyBytes);
  auto sig = Unhex(signatureHex, kSignatureBytes);
  if (!pub || !sig) return false;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), pub->size()));
  if (!key) return false;
  std::string text = std::string(tag) + std::string(message);
  MdCtx ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify can also answer a negative number on error, which would count as true;
  // comparing with 1 accepts only a real match.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), sig->data(), sig->size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// Checks the form alone; whether the bytes are a usable key is not tested.
bool IsPublicKeyText(std::string_view text) {
  return Unhex(text, kKeyBytes).has_value();
}

}  // namespace hearth::resfw
