#pragma once
// The registry's tables: which bundle holds each asset path and which bundles each bundle
// needs (merged from the manifests), the resource types the scripts define, and the two data
// directories with the rule that picks one for a bundle. Also the registry's script-visible
// settings that no routine of its own reads. One per runtime, reached through Assets; main
// thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/assets/manifest_tables.h"
#include "hearth/assets/res_type_data.h"

namespace hearth::resfw {

class AssetRegistry {
 public:
  // Frame-rate floor below which the deferred updater starts no download.
  float minOutFps = 15;
  // Script-visible values the runtime itself does not read.
  bool test_IsOpenLog = true;
  float test_callOutTime = 0.01f;

  // _assetToBundles and _bundleToDependencies. The scripts may replace the dependencies.
  [[nodiscard]] const ManifestTables& manifestTables() const { return tables_; }
  [[nodiscard]] ManifestTables& manifestTables() { return tables_; }
  // Skipped entries are logged.
  void Merge(const Manifest& manifest);
  void ClearManifests() { tables_.Clear(); }
  // The scripts' shared empty array.
  [[nodiscard]] const std::vector<std::string>& nullArrStr() const { return nullArrStr_; }

  // Lower-cases the path; logs when no manifest lists it and `isLog` is set.
  [[nodiscard]] std::string ExistPath(std::string_view path, bool isLog) const;
  // `path` as given (stored paths are lower case).
  [[nodiscard]] std::optional<std::string_view> FindBundle(std::string_view path) const {
    return tables_.FindBundle(path);
  }
  [[nodiscard]] DependencyList Dependencies(std::string_view bundle) const {
    return tables_.Dependencies(bundle);
  }

  // The package root and the update directory, each ending in '/'; writable by the scripts.
  [[nodiscard]] std::string& basePath() { return basePath_; }
  [[nodiscard]] std::string& updatePath() { return updatePath_; }
  [[nodiscard]] bool runtimeMode() const { return runtimeMode_; }
  // Fills the empty directories from the engine's application paths and logs both.
  void InitializePaths();
  // The directory (or content-server prefix) to load a bundle from.
  [[nodiscard]] std::string DataPath(const std::string& bundleName) const;

  // True when the table holds at least one entry afterwards; an empty map keeps the table.
  bool InitResTypes(std::map<std::int32_t, ResTypeData> tab);
  void SetResType(std::int32_t resType, ResTypeData data) { resTypes_[resType] = std::move(data); }
  [[nodiscard]] const std::map<std::int32_t, ResTypeData>& resTypes() const { return resTypes_; }
  // root + resPath + suffix, built once per pair. Throws std::out_of_range for an unknown type.
  [[nodiscard]] const std::string& ResTypePath(std::int32_t resType,
                                               std::string_view resPath) const;
  // Throws std::out_of_range for an unknown type.
  [[nodiscard]] const ResTypeData& ResType(std::int32_t resType) const {
    return resTypes_.at(resType);
  }

 private:
  ManifestTables tables_;
  const std::vector<std::string> nullArrStr_;
  std::map<std::int32_t, ResTypeData> resTypes_;
  std::string basePath_;
  std::string updatePath_;
  bool runtimeMode_ = true;
};

}  // namespace hearth::resfw
