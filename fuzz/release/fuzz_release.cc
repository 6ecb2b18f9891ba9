// libFuzzer entry for the signed release manifest. The first byte picks the case (mod 3):
// 0 the rest is a "release" text: it parses or fails with FormatError; what parses holds only
//   well-formed entries and writes back to a text that parses to the same manifest and
//   writes the same text again;
// 1 the rest is a message signed with a key made at start: its signature verifies, and not
//   under the other purpose tag, nor over the message with one byte changed, nor with one
//   hex digit of the signature changed;
// 2 the rest is cut into a public key text (64 bytes), a signature text (128) and a message:
//   the check answers without crashing, and a key text is accepted exactly when it is 64
//   lower-case hex digits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hearth/update/binary_io.h"
#include "hearth/update/release_manifest.h"
#include "hearth/update/release_signing.h"

namespace {

using namespace hearth::resfw;

bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool Same(const ReleaseManifest& a, const ReleaseManifest& b) {
  if (a.res != b.res || a.dll != b.dll || a.apk != b.apk || a.files.size() != b.files.size())
    return false;
  for (auto i = a.files.begin(), j = b.files.begin(); i != a.files.end(); ++i, ++j)
    if (i->first != j->first || i->second.len != j->second.len ||
        i->second.sha256 != j->second.sha256)
      return false;
  return true;
}

void ManifestCase(std::string_view text) {
  ReleaseManifest m;
  try {
    m = ParseReleaseManifest(text);
  } catch (const FormatError&) {
    return;
  }
  for (const auto& [name, e] : m.files)
    if (e.len < 0 || e.sha256.size() != 64 || !IsLowerHex(e.sha256)) std::abort();
  const std::string written = ReleaseManifestText(m);
  ReleaseManifest again;
  try {
    again = ParseReleaseManifest(written);
  } catch (const FormatError&) {
    std::abort();
  }
  if (!Same(m, again) || ReleaseManifestText(again) != written) std::abort();
}

const SigningKeyPair& Key() {
  static const SigningKeyPair key = GenerateSigningKey();
  return key;
}

void SignedCase(std::string_view message) {
  const auto& key = Key();
  const std::string sig = SignMessage(key.privatePem, kReleaseSignTag, message);
  if (sig.size() != 128 || !IsLowerHex(sig)) std::abort();
  if (!VerifyMessage(key.publicHex, kReleaseSignTag, message, sig)) std::abort();
  if (VerifyMessage(key.publicHex, kPatchSignTag, message, sig)) std::abort();
  if (!message.empty()) {
    std::string changed(message);
    const std::size_t at = static_cast<unsigned char>(message[0]) % changed.size();
    changed[at] = static_cast<char>(changed[at] ^ 1);
    if (VerifyMessage(key.publicHex, kReleaseSignTag, changed, sig)) std::abort();
  }
  std::string badSig = sig;
  const std::size_t at = message.size() % badSig.size();
  badSig[at] = badSig[at] == '0' ? '1' : '0';
  if (VerifyMessage(key.publicHex, kReleaseSignTag, message, badSig)) std::abort();
}

void ArbitraryCase(std::string_view rest) {
  const std::string_view pub = rest.substr(0, 64);
  rest.remove_prefix(pub.size());
  const std::string_view sig = rest.substr(0, 128);
  rest.remove_prefix(sig.size());
  if (IsPublicKeyText(pub) != (pub.size() == 64 && IsLowerHex(pub))) std::abort();
  (void)VerifyMessage(pub, kReleaseSignTag, rest, sig);
  (void)VerifyMessage(Key().publicHex, kReleaseSignTag, rest, sig);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ManifestCase(rest);
      break;
    case 1:
      SignedCase(rest);
      break;
    default:
      ArbitraryCase(rest);
      break;
  }
  return 0;
}
