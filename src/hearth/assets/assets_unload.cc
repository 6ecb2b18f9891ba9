/*
 * Gives back or drops requests, in two strengths. The plain calls release one reference and ignore
 * null; the Now calls take a request out of its table and unload it at once. Wider sweeps go to
 * the shared unloader, and an optional routine calls it periodically, skipping a pass while the
 * frame rate stays low.
 */
#include "hearth/assets/assets.h"
#include "hearth/assets/assets_env.h"

namespace hearth::resfw {
namespace {

// Removes the request registered under key and unloads it now.
template <class R>
bool RemoveKey(RequestTable<R>& table, const std::string& key) {
  auto request = table.Remove(key);
  if (!request) return false;
  request->UnloadNow();
  return true;
}

// By the request's key when that key holds this very request; else unloads it unregistered.
template <class R>
bool RemoveRequest(RequestTable<R>& table, const std::shared_ptr<AssetRequest>& request) {
  if (!request) return false;
  // Another request may hold the same key by now; comparing pointers keeps that one registered.
  // False can therefore still mean that the given request was unloaded.
  auto known = table.Find(request->guid());
  if (known && known.get() == request.get()) return RemoveKey(table, std::string(request->guid()));
  request->UnloadNow();
  return false;
}

}  // namespace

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
  return RemoveKey(requests().assets(), assetName);
}

bool Assets::UnloadAssetNow(const std::shared_ptr<AssetRequest>& asset) {
  return RemoveRequest(requests().assets(), asset);
}

bool Assets::UnloadBundleNow(const std::string& bundleName) {
  return RemoveKey(requests().bundles(), bundleName);
}

bool Assets::UnloadBundleNow(const std::shared_ptr<AssetRequest>& bundle) {
  return RemoveRequest(requests().bundles(), bundle);
}

void Assets::UnloadUnusedAssetsNow() {
  unloader().UnloadUnusedNow();
}

void Assets::ClearAllAssetsBundlesNow() {
  unloader().ClearAllNow();
}

void Assets::CheckSceneUnload() {
  unloader().CheckSceneUnload();
}

void Assets::CheckAutoUnload(bool isAuto, std::int32_t checkTime, std::int32_t outTime,
                             float expendRota) {
  // A running routine is stopped before a new one starts, so two never run side by side; isAuto
  // false leaves none running.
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
    // One slow reading gets a second look 5 seconds later, and two in a row skip the pass and
    // begin a new full wait. With a check time of 30, a pass after one slow reading comes at 35
    // seconds.
    if (fps() < unloader().minFps) {
      co_await kiln::Seconds{5};
      if (fps() < unloader().minFps) continue;
    }
    const double now = env::RealNow();
    // A last frame of 0.02 s and an autoUnloadExpendRota of 0.5 put the second time 0.01 s after
    // now. RealNow is handed over so that the pass can read the clock as it runs.
    unloader().AutoUnloadPass(now, now + env::LastFrameDuration() * autoUnloadExpendRota,
                              static_cast<float>(autoUnloadOutTime), env::RealNow);
  }
}

}  // namespace hearth::resfw
