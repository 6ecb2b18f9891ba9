/*
 * Takes requests out of the registry's tables and unloads them, either at once, when unused, or
 * gradually on a timer. The asset and bundle tables are each a map paired with a list of its keys;
 * the two must change together, and the list gives the walks their order and a position to resume
 * from. Assets are handled before bundles, because unloading an asset request gives back its
 * references on bundle requests.
 */
#include <algorithm>
#include <exception>

#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"

namespace hearth::resfw {
namespace {

template <class Map>
bool RemoveKey(Map& map, std::vector<std::string>& keys, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  // Holding the request here keeps it alive once the map entry is gone, and UnloadNow runs with
  // the key already absent from both containers.
  auto request = std::move(it->second);
  map.erase(it);
  if (auto k = std::find(keys.begin(), keys.end(), key); k != keys.end()) keys.erase(k);
  request->UnloadNow();
  return true;
}

std::string What(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Walks keys from last to first, unloading finished, unused requests.
template <class Map>
void UnloadUnused(Map& map, std::vector<std::string>& keys, const char* what) {
  for (size_t i = keys.size(); i-- > 0;) {
    if (i >= keys.size()) continue;  // an unload removed later keys
    const std::string key = keys[i];
    auto it = map.find(key);
    if (it == map.end()) {
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    auto request = it->second;
    if (!request->isDone() || !request->IsUnused()) continue;
    try {
      request->Unload();
    } catch (...) {
      env::Log().Error(std::string("UnloadUnusedAssetsNow ") + what + " " + key +
                       " , error : " + What(std::current_exception()) + " ");
    }
    // Reached after a throwing Unload too, so a failing request is not tried again. The key is
    // looked up anew because Unload may have changed both containers.
    map.erase(key);
    if (auto k = std::find(keys.begin(), keys.end(), key); k != keys.end()) keys.erase(k);
  }
}

template <class Map>
void ClearAll(Map& map, std::vector<std::string>& keys, const char* what) {
  // Both containers are emptied before the first Unload, so code run by an unload cannot find a
  // request that is being cleared. References and load state are ignored.
  auto taken = std::move(map);
  auto order = std::move(keys);
  map.clear();
  keys.clear();
  for (const auto& key : order) {
    auto it = taken.find(key);
    if (it == taken.end()) continue;
    try {
      it->second->Unload();
    } catch (...) {
      env::Log().Error(std::string("ClearAllAssetsNow ") + what + " " + key +
                       " , error : " + What(std::current_exception()) + " ");
    }
  }
}

}  // namespace

// This and the next two only give back a reference; the unloading is left to the sweeps below.
void Assets::UnloadAsset(const std::shared_ptr<AssetRequest>& asset) {
  if (asset) asset->Release();
}
void Assets::UnloadScene(const std::shared_ptr<AssetRequest>& scene) {
  if (scene) scene->Release();
}
void Assets::UnloadBundle(const std::shared_ptr<AssetRequest>& bundle) {
  if (bundle) bundle->Release();
}

bool Assets::UnloadAssetNow(const std::string& assetName) {
  auto& s = state();
  return RemoveKey(s._assets, s._assetsKeys, assetName);
}

bool Assets::UnloadAssetNow(const std::shared_ptr<AssetRequest>& asset) {
  if (!asset) return false;
  auto& s = state();
  auto it = s._assets.find(asset->guid());
  // The identity check spares a newer request registered under the same guid; the one passed in is
  // then unloaded alone and the answer is false.
  if (it != s._assets.end() && it->second == asset)
    return RemoveKey(s._assets, s._assetsKeys, std::string(asset->guid()));
  asset->UnloadNow();
  return false;
}

bool Assets::UnloadBundleNow(const std::string& bundleName) {
  auto& s = state();
  return RemoveKey(s._bundles, s._bundlesKeys, bundleName);
}

bool Assets::UnloadBundleNow(const std::shared_ptr<AssetRequest>& bundle) {
  if (!bundle) return false;
  auto& s = state();
  auto it = s._bundles.find(bundle->guid());
  if (it != s._bundles.end() && it->second == bundle)
    return RemoveKey(s._bundles, s._bundlesKeys, std::string(bundle->guid()));
  bundle->UnloadNow();
  return false;
}

void Assets::UnloadUnusedAssetsNow() {
  auto& s = state();
  UnloadUnused(s._assets, s._assetsKeys, "Assets");
  UnloadUnused(s._bundles, s._bundlesKeys, "Bundle");
}

void Assets::ClearAllAssetsBundlesNow() {
  auto& s = state();
  ClearAll(s._assets, s._assetsKeys, "Asset");
  ClearAll(s._bundles, s._bundlesKeys, "Bundle");
}

void Assets::CheckSceneUnload() {
  auto& scenes = state()._scenes;
  for (size_t i = 0; i < scenes.size();) {
    auto request = scenes[i];
    if (request->isDone() && request->IsUnused()) {
      // Erasing moves the next scene into slot i, so i advances only when a scene stays.
      scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(i));
      if (state()._runningScene == request) state()._runningScene.reset();
      request->Unload();
    } else {
      ++i;
    }
  }
}

void Assets::CheckAutoUnload(bool isAuto, std::int32_t checkTime, std::int32_t outTime,
                             float expendRota) {
  if (autoUnloadCoroutine) StopRoutine(autoUnloadCoroutine);
  autoUnloadCoroutine = {};
  if (!isAuto) return;
  autoUnloadCheckTime = checkTime;
  autoUnloadOutTime = outTime;
  autoUnloadExpendRota = expendRota;
  autoUnloadCoroutine = StartRoutine(AutoUnload());
}

kiln::Routine Assets::AutoUnload() {
  while (true) {
    co_await kiln::Seconds{static_cast<float>(autoUnloadCheckTime)};
    // A low frame rate postpones the pass: with a check time of 30 and a steadily low rate, the
    // tests fall at 30 s and 35 s, then again at 65 s.
    if (fps() < state().minFps) {
      co_await kiln::Seconds{5};
      if (fps() < state().minFps) continue;
    }
    AutoUnloadPass();
  }
}

void Assets::AutoUnloadPass() {
  auto& s = state();
  const double now = env::RealNow();
  // The budget is a share of the last frame: 0.02 s times a factor of 0.5 allows 0.01 s. It is
  // tested after an entry is handled, so even a tiny budget makes progress.
  const double deadline = now + env::LastFrameDuration() * autoUnloadExpendRota;
  // One step of the walk over a table; true when the pass must end (deadline).
  auto walk = [&](auto& map, std::vector<std::string>& keys) -> bool {
    while (static_cast<size_t>(_unloadIndex) < keys.size()) {
      const std::string key = keys[static_cast<size_t>(_unloadIndex)];
      auto it = map.find(key);
      if (it == map.end()) {
        keys.erase(keys.begin() + _unloadIndex);
      } else if (it->second->IsUseUnload(static_cast<float>(now),
                                         static_cast<float>(autoUnloadOutTime))) {
        auto request = it->second;
        map.erase(it);
        // The index stays put after a removal: with keys A, B, C and index 1, dropping B puts C at
        // 1. Removing before Unload means an exception leaves no stale entry behind.
        keys.erase(keys.begin() + _unloadIndex);
        request->Unload();
      } else {
        ++_unloadIndex;
      }
      if (env::RealNow() > deadline) return true;
    }
    return false;
  };
  try {
    if (_autoUnloadAssets) {
      // On a deadline the phase flag and index are kept, so the next pass resumes here; only a
      // finished walk moves on to the bundles and index 0.
      if (!s._assetsKeys.empty() && walk(s._assets, s._assetsKeys)) return;
      _autoUnloadAssets = false;
      _unloadIndex = 0;
    }
    if (!s._bundlesKeys.empty() && walk(s._bundles, s._bundlesKeys)) return;
    _autoUnloadAssets = true;
    _unloadIndex = 0;
  } catch (const std::exception& e) {
    env::Log().Error(std::string("AutoUnload Error , ") + e.what());
  }
}

}  // namespace hearth::resfw
