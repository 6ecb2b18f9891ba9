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
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacy;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> defaults;
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx;
  Block key{};
  Block iv{};
};

DesCbc::DesCbc(std::span<const std::uint8_t, 8> key, std::span<const std::uint8_t, 8> iv)
    : impl_(std::make_unique<Impl>()) {
  impl_->libctx.reset(OSSL_LIB_CTX_new());
  if (!impl_->libctx) throw std::runtime_error("DES: cannot create a crypto library context");
  impl_->legacy.reset(OSSL_PROVIDER_load(impl_->libctx.get(), "legacy"));
  impl_->defaults.reset(OSSL_PROVIDER_load(impl_->libctx.get(), "default"));
  if (!impl_->legacy || !impl_->defaults)
    throw std::runtime_error("DES: the legacy crypto provider is not available");
  impl_->cipher.reset(EVP_CIPHER_fetch(impl_->libctx.get(), "DES-CBC", nullptr));
  if (!impl_->cipher) throw std::runtime_error("DES: DES-CBC is not available");
  impl_->ctx.reset(EVP_CIPHER_CTX_new());
  if (!impl_->ctx) throw std::runtime_error("DES: cannot create a cipher context");
  std::copy(key.begin(), key.end(), impl_->key.begin());
  std::copy(iv.begin(), iv.end(), impl_->iv.begin());
}

DesCbc::~DesCbc() = default;

DesCbc::Block DesCbc::EncryptFirstBlock(std::span<const std::uint8_t, 8> plain) {
  EVP_CIPHER_CTX* ctx = impl_->ctx.get();
  std::uint8_t out[16];
  int len = 0;
  int tail = 0;
  if (EVP_EncryptInit_ex2(ctx, impl_->cipher.get(), impl_->key.data(), impl_->iv.data(), nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 1) != 1 ||
      EVP_EncryptUpdate(ctx, out, &len, plain.data(), 8) != 1 ||
      EVP_EncryptFinal_ex(ctx, out + len, &tail) != 1 || len + tail != 16)
    throw std::runtime_error("DES: encryption failed");
  Block block;
  std::copy(out, out + 8, block.begin());
  return block;
}

DesCbc::Block DesCbc::DecryptFirstBlock(std::span<const std::uint8_t, 8> block) {
  EVP_CIPHER_CTX* ctx = impl_->ctx.get();
  std::uint8_t out[16];
  int len = 0;
  if (EVP_DecryptInit_ex2(ctx, impl_->cipher.get(), impl_->key.data(), impl_->iv.data(), nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
      EVP_DecryptUpdate(ctx, out, &len, block.data(), 8) != 1 || len != 8)
    throw std::runtime_error("DES: decryption failed");
  Block plain;
  std::copy(out, out + 8, plain.begin());
  return plain;
}

DesCbc::Block DesCbc::IvFromInteger(std::uint64_t value) {
  Block iv;
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
  return iv;
}

}  // namespace hearth
