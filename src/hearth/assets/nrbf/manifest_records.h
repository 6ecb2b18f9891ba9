#pragma once
// The bundle manifest records: which bundle holds each asset, in which directory it lies, and
// which bundles each bundle needs. Streams name them by the class names below; UBinder maps
// those to these records and the writer produces them. Plain values; thread-compatible.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

struct AssetRef {
  std::string name;         // file name inside its directory, with extension
  std::int32_t bundle = 0;  // index into the manifest's bundles
  std::int32_t dir = 0;     // index into the manifest's dirs
  bool operator==(const AssetRef&) const = default;
};

struct BundleRef {
  std::string name;  // bundle file name, with its extension
  std::int32_t id = 0;
  std::vector<std::int32_t> deps;  // indices into the manifest's bundles
  std::int64_t len = 0;
  std::string hash;
  bool operator==(const BundleRef&) const = default;
};

struct Manifest {
  std::vector<std::string> activeVariants;
  std::vector<std::string> dirs;  // without a trailing slash
  std::vector<AssetRef> assets;
  std::vector<BundleRef> bundles;
  bool operator==(const Manifest&) const = default;
};

inline constexpr std::string_view kManifestClassName = "resfw.Manifest";
inline constexpr std::string_view kAssetRefClassName = "resfw.AssetRef";
inline constexpr std::string_view kBundleRefClassName = "resfw.BundleRef";

}  // namespace hearth
