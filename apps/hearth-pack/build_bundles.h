#pragma once
// The bundle step of "hearth-pack build": every bundle of the description and the three
// manifest bundles, written to a staging folder and answered as content files, which then go
// through the version lists, the disk and the packs like any other file. Main thread; the
// bundles are built on the build's thread pool.

#include <filesystem>
#include <vector>

#include "hearth-pack/content.h"
#include "hearth/assets/nrbf/manifest_records.h"

namespace hearth::pack {

// Each bundle's complete dependency list: its deps, theirs, and so on, in first-met order,
// without itself.
[[nodiscard]] std::vector<std::string> CompleteDependencies(const ContentDescription& d,
                                                            const ContentBundle& bundle);

// The manifest of one kind: the assets of its bundles, and every bundle they need with its
// complete dependency list (so a later manifest never empties another's entry).
[[nodiscard]] Manifest BuildManifest(const ContentDescription& d, ManifestKind kind,
                                     const std::filesystem::path& stage);

// Writes an extra file given as assets to `stage` + its extra path and answers where it is.
[[nodiscard]] std::filesystem::path BuildExtraBundle(std::int32_t package,
                                                     const ContentExtra::File& file,
                                                     const std::filesystem::path& stage);

// Writes the bundles and manifests under `stage`; throws on failure. Nothing when the
// description has no bundles.
[[nodiscard]] std::vector<ContentFile> BuildBundles(const ContentDescription& d,
                                                    const std::filesystem::path& stage);

}  // namespace hearth::pack
