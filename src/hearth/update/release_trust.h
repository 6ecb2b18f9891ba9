#pragma once
// What the client believes of the current release. With a public key set (the setting
// `update.publicKey`) the check fetches "release" and "release.sig" with the version info
// and keeps the manifest only when its signature verifies and it is not older than what is
// installed; every downloaded file is then checked against it before it is moved into place.
// Without a key nothing is checked here and the update behaves as without manifests.
// Class-level state of the current runtime. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/runtime/result.h"
#include "hearth/update/release_manifest.h"

namespace hearth::resfw {

// The key of the current settings; empty when none is set.
[[nodiscard]] const std::string& ReleasePublicKey();

// Reads and checks a fetched manifest and its signature: the signature must verify, "res"
// must not be below `installedRes`, and the version file at `versionPath` must be the one
// the manifest lists. Answers the manifest or why it is refused.
[[nodiscard]] Result<ReleaseManifest> AcceptRelease(std::string_view manifestText,
                                                    std::string_view signatureText,
                                                    std::int32_t installedRes,
                                                    const std::filesystem::path& versionPath);

void SetVerifiedRelease(std::optional<ReleaseManifest> manifest);
[[nodiscard]] const ReleaseManifest* VerifiedRelease();

// Ok when no key is set or the file at `path` is `name` of the verified release; otherwise
// why it must not be installed. Call it before a download is moved into place.
[[nodiscard]] Status CheckReleaseFile(std::string_view name, const std::filesystem::path& path);

// The check of a finished download at `tempPath` before it is moved to `savePath`: the
// release's length and SHA-256 and, for the code patch, its own signature beside `savePath`
// (which a patch needs even when no key is set: then it is refused).
[[nodiscard]] Status CheckDownloadTrust(std::string_view name, const std::string& tempPath,
                                        const std::string& savePath, bool isDll);

// Whether the code patch at `path` (its signature beside it) may reach the hot-patch runtime,
// or why not.
[[nodiscard]] Status CheckInstalledCodePatch(const std::string& path);

}  // namespace hearth::resfw
