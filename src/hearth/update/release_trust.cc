/*
 * Decides whether a fetched release and its files may be used, by joining the configured key, the
 * signature checks and the manifest checks. AcceptRelease only answers a manifest; the caller must
 * hand it to SetVerifiedRelease before CheckReleaseFile can pass a file while a key is set. That
 * manifest lives in the current runtime's state, and code patches must pass their own signature
 * check as well.
 */
#include "hearth/update/release_trust.h"

#include "hearth/runtime/runtime.h"
#include "hearth/update/binary_io.h"
#include "hearth/update/release_signing.h"
#include "hearth/update/versions.h"

namespace hearth::resfw {
namespace {

struct ReleaseTrustState {
  std::optional<ReleaseManifest> verified;
};

ReleaseTrustState& State() {
  return Runtime::Current().State<ReleaseTrustState>();
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
    s.remove_suffix(1);
  return s;
}

}  // namespace

const std::string& ReleasePublicKey() {
  return Runtime::Current().settings().updatePublicKey;
}

Result<ReleaseManifest> AcceptRelease(std::string_view manifestText, std::string_view signatureText,
                                      std::int32_t installedRes,
                                      const std::filesystem::path& versionPath) {
  // The signature is checked before parsing, so the parser sees only signed text. Only the
  // signature is trimmed, because the manifest's final newline is signed.
  if (!VerifyMessage(ReleasePublicKey(), kReleaseSignTag, manifestText, Trimmed(signatureText)))
    return Error{"release manifest refused: its signature does not verify"};
  ReleaseManifest manifest;
  try {
    manifest = ParseReleaseManifest(manifestText);
  } catch (const FormatError& e) {
    return Error{std::string("release manifest refused: ") + e.what()};
  }
  // An equal number passes, so the installed release can be accepted again: with 120 installed,
  // 120 is accepted and 119 refused.
  if (manifest.res < installedRes)
    return Error{"release manifest refused: res " + std::to_string(manifest.res) +
                 " is below the installed " + std::to_string(installedRes)};
  if (auto entry = CheckReleaseEntry(manifest, Versions::VersionFile, versionPath); !entry)
    return Error{"release manifest refused: the version file is not the release's: " +
                 entry.error().message};
  return manifest;
}

void SetVerifiedRelease(std::optional<ReleaseManifest> manifest) {
  State().verified = std::move(manifest);
}

// The pointer leads into the stored state, so do not keep it across a call to SetVerifiedRelease.
const ReleaseManifest* VerifiedRelease() {
  auto& v = State().verified;
  return v ? &*v : nullptr;
}

Status CheckReleaseFile(std::string_view name, const std::filesystem::path& path) {
  if (ReleasePublicKey().empty()) return {};
  const ReleaseManifest* manifest = VerifiedRelease();
  if (!manifest) return Error{"no verified release manifest for " + std::string(name)};
  return CheckReleaseEntry(*manifest, name, path);
}

Status CheckDownloadTrust(std::string_view name, const std::string& tempPath,
                          const std::string& savePath, bool isDll) {
  // The patch is still at its temporary path, but its signature is looked up beside the final one,
  // so that must be on disk first.
  if (isDll)
    if (auto patch =
            VerifyCodePatch(ReleasePublicKey(), tempPath, savePath + std::string(kSignatureSuffix));
        !patch)
      return patch;
  return CheckReleaseFile(name, tempPath);
}

Status CheckInstalledCodePatch(const std::string& path) {
  return VerifyCodePatch(ReleasePublicKey(), path, path + std::string(kSignatureSuffix));
}

}  // namespace hearth::resfw
