#pragma once
// The signed release manifest published beside "ver" and "version": the release's "res",
// "dll" and "apk…" numbers and, for every published file (by its name under the package's
// content directory), its length and SHA-256. "release.sig" holds its detached signature;
// a code patch carries its own, "Assembly-Ludo.patch.bytes.sig", so a patch already on disk
// can be checked without the release it came with. Codec and checks; pure functions.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hearth/runtime/result.h"

namespace hearth::resfw {

inline constexpr std::string_view kReleaseFile = "release";
inline constexpr std::string_view kReleaseSignatureFile = "release.sig";
inline constexpr std::string_view kSignatureSuffix = ".sig";

struct ReleaseEntry {
  std::int64_t len = 0;
  std::string sha256;  // 64 lower-case hex characters
};

struct ReleaseManifest {
  std::int32_t res = 0;
  std::int32_t dll = 0;
  std::map<std::string, std::int32_t, std::less<>> apk;  // "apk<f>" numbers of the version file
  std::map<std::string, ReleaseEntry, std::less<>> files;
};

// Throws FormatError on anything but the form ReleaseManifestText writes.
[[nodiscard]] ReleaseManifest ParseReleaseManifest(std::string_view text);
[[nodiscard]] std::string ReleaseManifestText(const ReleaseManifest& manifest);

// Lists every file under `dir` (but the manifest and the signatures) with the numbers of
// its "version". Throws on an unreadable file.
[[nodiscard]] ReleaseManifest DescribeRelease(const std::filesystem::path& dir);
// Describes `dir` and writes "release", "release.sig" and the code patch's signature.
// Answers the number of files written. Throws std::exception.
int SignRelease(const std::filesystem::path& dir, std::string_view privatePem);

// Ok when the file at `path` is `name` of the release; else why not: missing from it, another
// length or another SHA-256.
Status CheckReleaseEntry(const ReleaseManifest& manifest, std::string_view name,
                         const std::filesystem::path& path);

// Ok when a code patch file may be loaded; else why not: no key, no signature beside it at
// `signaturePath`, or one that does not verify.
Status VerifyCodePatch(std::string_view publicHex, const std::filesystem::path& patchPath,
                       const std::filesystem::path& signaturePath);

}  // namespace hearth::resfw
