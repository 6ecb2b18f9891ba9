/*
 * Encrypts and decrypts single 8-byte blocks with DES in CBC form on top of OpenSSL. The
 * constructor sets up a private library context, the providers, the cipher and two keyed contexts;
 * the block methods then only XOR with the IV and run one of those contexts. The stored IV is not
 * advanced, so each call is treated as the first block of a message. Set-up and block failures
 * throw std::runtime_error.
 */
#include "hearth/net/des_cbc.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace hearth {
namespace {

struct LibCtxFree {
  void operator()(OSSL_LIB_CTX* p) const { OSSL_LIB_CTX_free(p); }
};
struct ProviderUnload {
  void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

}  // namespace

struct DesCbc::Impl {
  // Members are freed in reverse order, so the library context goes last.
  std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> libctx;
  // Single DES lives in OpenSSL's legacy provider, and loading a provider explicitly stops the
  // default one from being loaded automatically, so both are loaded and held.
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacy;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> defaults;
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher;
  // One block of CBC is ECB of (block ^ IV); both contexts keep their key schedule, so a
  // token costs one block operation instead of a cipher set-up per frame.
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> encrypt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> decrypt;
  Block iv{};
};

namespace {

// Returns an owning pointer that the caller must put into a CipherCtxFree holder. ECB uses no IV,
// hence the null argument.
EVP_CIPHER_CTX* KeyedContext(const EVP_CIPHER* cipher, const std::uint8_t* key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) throw std::runtime_error("DES: cannot create a cipher context");
  // Padding is off because a padded decryption would hold the block back until a final call; this
  // way one update returns all 8 bytes.
  if (EVP_CipherInit_ex2(ctx, cipher, key, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("DES: cannot set the key");
  }
  return ctx;
}

DesCbc::Block OneBlock(EVP_CIPHER_CTX* ctx, const std::uint8_t* in) {
  DesCbc::Block out;
  int len = 0;
  if (EVP_CipherUpdate(ctx, out.data(), &len, in, 8) != 1 || len != 8)
    throw std::runtime_error("DES: block operation failed");
  return out;
}

}  // namespace

DesCbc::DesCbc(std::span<const std::uint8_t, 8> key, std::span<const std::uint8_t, 8> iv)
    : impl_(std::make_unique<Impl>()) {
  // impl_ is already constructed, so a throw from here on frees whatever has been set up.
  impl_->libctx.reset(OSSL_LIB_CTX_new());
  if (!impl_->libctx) throw std::runtime_error("DES: cannot create a crypto library context");
  impl_->legacy.reset(OSSL_PROVIDER_load(impl_->libctx.get(), "legacy"));
  impl_->defaults.reset(OSSL_PROVIDER_load(impl_->libctx.get(), "default"));
  if (!impl_->legacy || !impl_->defaults)
    throw std::runtime_error("DES: the legacy crypto provider is not available");
  impl_->cipher.reset(EVP_CIPHER_fetch(impl_->libctx.get(), "DES-ECB", nullptr));
  if (!impl_->cipher) throw std::runtime_error("DES: DES-ECB is not available");
  impl_->encrypt.reset(KeyedContext(impl_->cipher.get(), key.data(), true));
  impl_->decrypt.reset(KeyedContext(impl_->cipher.get(), key.data(), false));
  std::copy(iv.begin(), iv.end(), impl_->iv.begin());
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
DesCbc::~DesCbc() = default;

DesCbc::Block DesCbc::EncryptFirstBlock(std::span<const std::uint8_t, 8> plain) {
  Block mixed;
  for (int i = 0; i < 8; ++i) mixed[i] = plain[i] ^ impl_->iv[i];
  return OneBlock(impl_->encrypt.get(), mixed.data());
}

DesCbc::Block DesCbc::DecryptFirstBlock(std::span<const std::uint8_t, 8> block) {
  Block plain = OneBlock(impl_->decrypt.get(), block.data());
  // The XOR comes after the cipher, the reverse of the order in EncryptFirstBlock.
  for (int i = 0; i < 8; ++i) plain[i] ^= impl_->iv[i];
  return plain;
}

DesCbc::Block DesCbc::IvFromInteger(std::uint64_t value) {
  Block iv;
  // Most significant byte first: for 0x0102030405060708, iv[0] is the value shifted right by 56,
  // 0x01, and iv[7] is 0x08.
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
  return iv;
}

}  // namespace hearth
