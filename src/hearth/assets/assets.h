#pragma once
// The asset registry: the process-wide directory of what the client can load and the owner
// of every live load request. Its class-level operations are a thin facade over the parts of
// the current runtime (assets_state.h): the tables (AssetRegistry), the live requests
// (LiveRequests), the unloader (AssetUnloader) and the links to subsystems above (AssetHooks);
// the load queues are LoadCommon's. The component, on the persistent object "Assets", hosts the
// load routines, the completion dispatch, the frame-rate monitor, the scene unload check and
// the auto-unloader's routine.
//
// Every load entry answers a request holding one more reference, given back exactly once
// (UnloadAsset / UnloadBundle / UnloadScene or the request's Release). Paths of assets and
// scenes are compared in lower case. Manifests are NRBF streams in text assets of their own
// bundles (InitManifest). Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/assets/assets_state.h"
#include "hearth/assets/nrbf/manifest_records.h"
#include "hearth/util/fps.h"
#include "kiln/core/component.h"
#include "kiln/core/routine.h"

namespace kiln {
class GameObject;
class Transform;
}  // namespace kiln

namespace hearth::resfw {

using hearth::AssetRef;
using hearth::BundleRef;
using hearth::Manifest;

class Assets final : public kiln::Component {
 public:
  static constexpr std::string_view Extension = ".kiln3d";
  static constexpr std::string_view ArtResManifestBin = "Assets/ArtResManifest.bytes";
  static constexpr std::string_view ArtResManifestAbName = "artresmanifest.kiln3d";
  static constexpr std::string_view UnResManifestBin = "Assets/UnResManifest.bytes";
  static constexpr std::string_view UnResManifestAbName = "unresmanifest.kiln3d";
  static constexpr std::string_view ManifestBin = "Assets/Manifest.bytes";
  static constexpr std::string_view ManifestAbName = "manifest.kiln3d";

  // The parts of the current runtime.
  static AssetRegistry& registry() { return state().registry; }
  static LiveRequests& requests() { return state().requests; }
  static AssetUnloader& unloader() { return state().unloader; }
  static AssetHooks& hooks() { return state().hooks; }
  // What InitManifest(true) runs around its reset; none installed: nothing.
  static void InstallReset(std::shared_ptr<AssetReset> reset) {
    hooks().InstallReset(std::move(reset));
  }
  // The running script's traceback for "invalid path " errors; none installed: none appended.
  static void InstallTraceback(std::shared_ptr<ScriptTraceback> traceback) {
    hooks().InstallTraceback(std::move(traceback));
  }
  // The deferred updater's downloads and frame work; none installed: a bundle still to be
  // fetched fails to load and no deferred work runs.
  static void InstallDeferredDownloads(std::shared_ptr<DeferredDownloads> deferred) {
    hooks().InstallDeferred(std::move(deferred));
  }

  // The component, created on first use on the persistent object "Assets". Null without an
  // engine.
  static Assets* Instance();

  // Auto-unload settings.
  std::int32_t autoUnloadCheckTime = 30;
  std::int32_t autoUnloadOutTime = 60;
  float autoUnloadExpendRota = 0.05f;

  // Registry and manifests.
  static void Initialize();
  // Loads the three manifests across frames; start it on the component (StartRoutine).
  static kiln::Routine InitManifest(bool isRun);
  static std::shared_ptr<AssetRequest> LoadManifest(const std::string& assetName,
                                                    const std::string& abName);
  static void SaveManifest(const std::shared_ptr<AssetRequest>& request);
  static void OnLoadManifest(const Manifest& manifest);
  static void ClearManifestData();
  [[nodiscard]] static std::vector<std::string> GetAllAssetPaths();
  [[nodiscard]] static std::string GetExistPath(std::string_view path, bool isLog);
  [[nodiscard]] static std::optional<std::string> GetBundlePath(std::string_view path);
  // Lower-cased lookup without logging: whether a manifest lists the path.
  [[nodiscard]] static bool CheckExistPath(std::string_view path);
  [[nodiscard]] static bool GetAssetBundleName(const std::string& path,
                                               std::string& assetBundleName);
  // Empty for a bundle without an entry; a view, valid until the manifest tables change.
  [[nodiscard]] static DependencyList GetAllDependencies(std::string_view bundle);
  [[nodiscard]] static std::string GetDataPath(const std::string& bundleName);
  // True when the table holds at least one entry afterwards; an empty map keeps the table.
  static bool InitResTypeData(std::map<std::int32_t, ResTypeData> tab);
  static void SetResTypeData(std::int32_t resType, std::string root, kiln::AssetType type,
                             std::string suffix);
  // root + resPath + suffix, built once per pair. Throws std::out_of_range for an unknown type.
  [[nodiscard]] static const std::string& GetResTypePath(std::int32_t resType,
                                                         std::string_view resPath);
  static std::string& basePath() { return registry().basePath(); }
  static std::string& updatePath() { return registry().updatePath(); }
  [[nodiscard]] float fps() const { return m_fps.fps; }
  void SetFps(bool isShowGUI, bool isCalcAve) {
    m_fps.isShowGUI = isShowGUI;
    m_fps.isCalcAve = isCalcAve;
  }
  [[nodiscard]] const FPS& fpsMonitor() const { return m_fps; }

  // Load entries.
  static std::shared_ptr<AssetRequest> LoadAsset(std::string_view path, kiln::AssetType type,
                                                 bool isAsync,
                                                 std::int32_t loadPriority = LOADPRIORITY_NORMAL);
  static std::shared_ptr<AssetRequest> LoadAssetQueue(std::string_view path, kiln::AssetType type,
                                                      bool isAsync, std::int32_t loadPriority,
                                                      std::int32_t queueType);
  static std::shared_ptr<AssetRequest> LoadAssetByResType(std::int32_t resType,
                                                          std::string_view resPath, bool isAsync,
                                                          std::int32_t loadPriority);
  static std::shared_ptr<AssetRequest> LoadExternalAsset(const std::string& path,
                                                         kiln::AssetType type,
                                                         std::int32_t loadPriority);
  static void AddAssetRequest(const std::shared_ptr<AssetRequest>& request,
                              std::int32_t loadPriority, std::int32_t queueType);
  static std::shared_ptr<BundleRequest> LoadBundle(const std::string& assetBundleName, bool isAsync,
                                                   std::int32_t loadPriority = LOADPRIORITY_NORMAL);
  static std::shared_ptr<BundleRequest> LoadBundleQueue(const std::string& assetBundleName,
                                                        bool isAsync, std::int32_t loadPriority,
                                                        std::int32_t queueType);
  static std::shared_ptr<BundleRequest> LoadBundleType(const std::string& bundleName,
                                                       kiln::AssetType type,
                                                       std::int32_t loadPriority);
  static std::shared_ptr<kiln::Asset> LoadBundleAsset(const std::shared_ptr<BundleRequest>& request,
                                                      std::string_view bundleName,
                                                      kiln::AssetType type);
  static std::shared_ptr<SceneAssetRequestAsync> LoadSceneAsync(std::string_view path,
                                                                bool additive);
  static std::shared_ptr<SceneAssetRequestAsync> LoadSceneByResType(std::int32_t resType,
                                                                    std::string_view resPath,
                                                                    bool additive);
  static std::shared_ptr<AssetRequest> LoadOutQueue(const std::string& path,
                                                    std::int32_t loadPriority);

  // Release entries.
  static void UnloadAsset(const std::shared_ptr<AssetRequest>& asset);
  static void UnloadScene(const std::shared_ptr<AssetRequest>& scene);
  static void UnloadBundle(const std::shared_ptr<AssetRequest>& bundle);
  static bool UnloadAssetNow(const std::string& assetName);
  static bool UnloadAssetNow(const std::shared_ptr<AssetRequest>& asset);
  static bool UnloadBundleNow(const std::string& bundleName);
  static bool UnloadBundleNow(const std::shared_ptr<AssetRequest>& bundle);

  // Scheduling and unloading.
  static void SetAsyncCallTime(float timeRota, float maxTime);
  void CheckAutoUnload(bool isAuto, std::int32_t checkTime, std::int32_t outTime, float expendRota);
  static void UnloadUnusedAssetsNow();
  static void ClearAllAssetsBundlesNow();
  static void CheckSceneUnload();

  // Prefabs: instantiates the prefab a finished request holds, with the registry's
  // component types. Null when the request holds no prefab.
  static kiln::GameObject* Instantiate(const AssetRequest& prefab, kiln::Transform* parent);
  static std::shared_ptr<kiln::ComponentRegistry> componentRegistry() {
    return hooks().components();
  }
  static const std::shared_ptr<DeferredDownloads>& deferredDownloads() {
    return hooks().deferred();
  }

 protected:
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnGUI() override;
  void OnDestroy() override;

 private:
  static AssetsState& state();
  kiln::Routine AutoUnload();

  FPS m_fps;
  kiln::RoutineHandle autoUnloadCoroutine;
};

}  // namespace hearth::resfw
