#pragma once
// The content description that "hearth-pack build" reads: where the source tree is, which
// files it ships with which update types, the version numbers, and which optional outputs
// (virtual disk, packed initial resources, extra list) to make. Documented in
// docs/content.md. Plain values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hearth/runtime/settings.h"
#include "hearth/update/vfile.h"
#include "kiln/bundle/asset_type.h"

namespace hearth::pack {

struct ContentFile {
  std::string name;              // relative name in every tree
  std::filesystem::path source;  // where the bytes are read from
  resfw::UpdateType updateType = resfw::UpdateType::builtIn;
};

// One asset of a bundle: its path inside the bundle (also the path the manifests list).
struct ContentAsset {
  std::string path;  // e.g. "Assets/UI/Icon.png"
  std::filesystem::path source;
  kiln::AssetType type = kiln::AssetType::TextAsset;
};

struct ContentExtra {
  std::int32_t package = 0;
  std::int32_t version = 0;
  struct File {
    std::string name;  // bare resource name
    std::filesystem::path source;
    // When given, the file is a bundle built from these assets (its source is then the built
    // bundle, set by the build).
    std::vector<ContentAsset> assets{};
  };
  std::vector<File> files;
};

// Which of the three manifests lists a bundle's assets.
enum class ManifestKind { Main, Art, Un };

struct ContentBundle {
  std::string name;  // lower case, ending ".kiln3d"
  std::vector<ContentAsset> assets;
  std::vector<std::string> deps;  // as written; the build lists the complete set
  ManifestKind manifest = ManifestKind::Main;
  resfw::UpdateType updateType = resfw::UpdateType::builtIn;
};

struct ContentDescription {
  std::string platform;
  std::int32_t resVersion = 0;
  std::int32_t dllVersion = 0;
  std::int32_t apkFlag = 0;
  std::int32_t apkVersion = 0;
  std::int32_t listVersion = 0;  // of "ver"; the resource version unless given
  bool virtualDisk = false;
  bool packedResources = false;
  std::vector<ContentFile> files;      // in list order, names unique
  std::vector<ContentBundle> bundles;  // built, then shipped like files
  std::optional<ContentExtra> extra;
  Settings settings;
  // The package root's start scene ("start.scene.json") and "sdkConfig.txt", when given.
  std::optional<std::string> startSceneJson;
  std::vector<std::pair<std::string, std::string>> sdkConfig;  // in file order
};

// Reads and checks a description; the files it names must exist. None with `error` set.
[[nodiscard]] std::optional<ContentDescription> LoadContentDescription(const std::string& path,
                                                                       std::string& error);
[[nodiscard]] std::optional<ContentDescription> ParseContentDescription(
    std::string_view json, const std::filesystem::path& baseDir, std::string& error);

}  // namespace hearth::pack
