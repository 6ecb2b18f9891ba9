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

std::optional<ReleaseManifest> AcceptRelease(std::string_view manifestText,
                                             std::string_view signatureText,
                                             std::int32_t installedRes,
                                             const std::filesystem::path& versionPath,
                                             std::string& error) {
  if (!VerifyMessage(ReleasePublicKey(), kReleaseSignTag, manifestText, Trimmed(signatureText))) {
    error = "release manifest refused: its signature does not verify";
    return std::nullopt;
  }
  ReleaseManifest manifest;
  try {
    manifest = ParseReleaseManifest(manifestText);
  } catch (const FormatError& e) {
    error = std::string("release manifest refused: ") + e.what();
    return std::nullopt;
  }
  if (manifest.res < installedRes) {
    error = "release manifest refused: res " + std::to_string(manifest.res) +
            " is below the installed " + std::to_string(installedRes);
    return std::nullopt;
  }
  if (auto bad = ReleaseMismatch(manifest, Versions::VersionFile, versionPath)) {
    error = "release manifest refused: the version file is not the release's: " + *bad;
    return std::nullopt;
  }
  return manifest;
}

void SetVerifiedRelease(std::optional<ReleaseManifest> manifest) {
  State().verified = std::move(manifest);
}

const ReleaseManifest* VerifiedRelease() {
  auto& v = State().verified;
  return v ? &*v : nullptr;
}

std::optional<std::string> ReleaseFileProblem(std::string_view name,
                                              const std::filesystem::path& path) {
  if (ReleasePublicKey().empty()) return std::nullopt;
  const ReleaseManifest* manifest = VerifiedRelease();
  if (!manifest) return "no verified release manifest for " + std::string(name);
  return ReleaseMismatch(*manifest, name, path);
}

std::optional<std::string> DownloadTrustProblem(std::string_view name, const std::string& tempPath,
                                                const std::string& savePath, bool isDll) {
  if (isDll)
    if (auto bad = CodePatchProblem(ReleasePublicKey(), tempPath,
                                    savePath + std::string(kSignatureSuffix)))
      return bad;
  return ReleaseFileProblem(name, tempPath);
}

std::optional<std::string> InstalledCodePatchProblem(const std::string& path) {
  return CodePatchProblem(ReleasePublicKey(), path, path + std::string(kSignatureSuffix));
}

}  // namespace hearth::resfw
