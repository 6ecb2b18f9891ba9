#pragma once
// The cryptography of signed releases: SHA-256 of files and texts, and Ed25519 keys,
// signatures and their checks (OpenSSL's EVP interface). Keys travel as text: the private
// key as PKCS#8 PEM, the public key as 64 lower-case hex characters (its 32 raw bytes).
// Every signed text is prefixed with a purpose tag, so a signature over one kind of file
// never verifies another. Pure functions; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hearth::resfw {

// Purpose tags of signed texts.
inline constexpr std::string_view kReleaseSignTag = "hearth release manifest\n";
inline constexpr std::string_view kPatchSignTag = "hearth code patch\n";

[[nodiscard]] std::string Sha256Hex(std::string_view bytes);
// Nullopt when the file cannot be read.
[[nodiscard]] std::optional<std::string> FileSha256Hex(const std::filesystem::path& path);

struct SigningKeyPair {
  std::string privatePem;
  std::string publicHex;
};

// A fresh key pair. Throws std::runtime_error when the library fails.
[[nodiscard]] SigningKeyPair GenerateSigningKey();
// The public half of a PEM private key; nullopt when the text is no Ed25519 private key.
[[nodiscard]] std::optional<std::string> PublicKeyOf(std::string_view privatePem);
// The signature (128 hex characters) of `tag` + `message`. Throws std::runtime_error.
[[nodiscard]] std::string SignMessage(std::string_view privatePem, std::string_view tag,
                                      std::string_view message);
// True only when `signatureHex` is a valid signature of `tag` + `message` by `publicHex`.
[[nodiscard]] bool VerifyMessage(std::string_view publicHex, std::string_view tag,
                                 std::string_view message, std::string_view signatureHex);
// A well-formed public key text: 64 lower-case hex characters.
[[nodiscard]] bool IsPublicKeyText(std::string_view text);

}  // namespace hearth::resfw
