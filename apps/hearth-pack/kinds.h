#pragma once
// The file kinds of the content trees. Each kind has its own file (kind_<name>.cc) with its
// writer for "build" and its reader for "inspect"; a reader throws std::exception with a
// one-line message when the file is malformed. New kinds (bundles, manifests) add a file
// and an entry in FileKinds(). Main thread (the index kind reads the runtime's settings).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hearth-pack/build_cache.h"
#include "hearth-pack/content.h"
#include "hearth/update/vfile.h"

namespace hearth::pack {

struct FileKind {
  std::string_view name;
  // Whether a file of this base name is of this kind.
  bool (*matches)(std::string_view baseName);
  // The file as one line of JSON.
  std::string (*inspect)(const std::filesystem::path& path);
};

[[nodiscard]] const std::vector<FileKind>& FileKinds();

// Readers.
std::string InspectVer(const std::filesystem::path& path);
std::string InspectRes(const std::filesystem::path& path);
std::string InspectVersion(const std::filesystem::path& path);
std::string InspectExtra(const std::filesystem::path& path);
std::string InspectIndex(const std::filesystem::path& path);
std::string InspectBundle(const std::filesystem::path& path);
// A stream file, or the manifest text asset of a bundle.
std::string InspectNrbf(const std::filesystem::path& path);
std::string InspectManifest(const std::filesystem::path& path);

// Writers; each replaces its output files atomically and throws on failure.
// The text of "version".
[[nodiscard]] std::string VersionText(const ContentDescription& d);
// The extra list under `root` and, when `withFiles`, the extra files beside it.
void WriteExtra(const ContentExtra& x, const std::filesystem::path& root, bool withFiles);
// The pack files and the encrypted index of `files` (whose contents hash to `contents`) under
// `root`, the package tree; kept as they are when `cache` shows they already hold them.
// Encrypts on several threads, each under a runtime with the current runtime's settings.
void WritePacks(const std::vector<const ContentFile*>& files, const std::vector<Digest>& contents,
                const std::filesystem::path& root, BuildCache& cache);

}  // namespace hearth::pack
