#pragma once
// The registry's class-level tables, kept in the current runtime: the manifest tables, the
// resource types, the data directories, the live request tables and the seams to subsystems
// that come later (script traceback, on-demand downloads, deferred updater tick, the reset
// steps of an installed update). Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/bundle_request.h"
#include "hearth/assets/manifest_tables.h"
#include "hearth/assets/res_type_data.h"
#include "hearth/assets/scene_asset_request.h"
#include "hearth/assets/web_out_request.h"
#include "kiln/bundle/component_registry.h"
#include "kiln/core/weak.h"

namespace hearth::resfw {

class Assets;

// What InitManifest(true) runs around the reset of every asset and bundle request; each step
// is optional until its subsystem exists.
struct AssetResetSteps {
  std::function<void()> clearScripts;      // the script host's Clear
  std::function<void()> clearOutlineMats;  // the outline effect's shared materials
  std::function<void()> unloadShaderNow;
  std::function<void()> preloadShader;
};

struct AssetsState {
  AssetsState();

  // _assetToBundles (lower-cased asset path → bundle name) and _bundleToDependencies (bundle
  // name → dependency names), merged from the manifests.
  ManifestTables manifestTables;
  const std::vector<std::string> nullArrStr;
  std::map<std::int32_t, ResTypeData> restTypeDataDic;
  std::string basePath;
  std::string updatePath;
  bool runtimeMode = true;

  std::unordered_map<std::string, std::shared_ptr<AssetRequest>> _assets;
  std::vector<std::string> _assetsKeys;
  std::unordered_map<std::string, std::shared_ptr<BundleRequest>> _bundles;
  std::vector<std::string> _bundlesKeys;
  std::vector<std::shared_ptr<SceneAssetRequestAsync>> _scenes;
  std::shared_ptr<SceneAssetRequestAsync> _runningScene;

  float minFps = 15;
  float minOutFps = 15;
  bool test_IsOpenLog = true;
  float test_callOutTime = 0.01f;

  kiln::Weak<Assets> instance;
  std::shared_ptr<kiln::ComponentRegistry> components = std::make_shared<kiln::ComponentRegistry>();
  std::function<std::string()> scriptTraceback;
  OutDownloader outDownloader;
  std::function<void()> deferredTick;
  AssetResetSteps resetSteps;
};

}  // namespace hearth::resfw
