/*
 * Unloads live requests in two ways: sweeps that finish within the call, and a pass that stops at
 * a deadline and resumes later. The sweeps go through the asset table and then the bundle table.
 * The timed pass keeps its place in autoUnloadAssets_ and unloadIndex_, which survive between
 * calls, so Walk can continue where it stopped.
 */
#include "hearth/assets/asset_unloader.h"

#include <exception>
#include <string>

#include "hearth/assets/assets_env.h"

namespace hearth::resfw {
namespace {

std::string What(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Walks the keys from last to first, unloading finished, unused requests.
template <class R>
void UnloadUnused(RequestTable<R>& table, const char* what) {
  // The test reads i before decrementing it, so three keys are visited as 2, 1, 0 and the unsigned
  // index never wraps inside the body.
  for (std::size_t i = table.size(); i-- > 0;) {
    if (i >= table.size()) continue;  // an unload removed later keys
    // The key is copied because Unload can change the table, and the key is still needed
    // afterwards for the log and the removal.
    const std::string key = table.keyAt(i);
    auto request = table.Find(key);
    if (!request) {
      table.RemoveAt(i);
      continue;
    }
    if (!request->isDone() || !request->IsUnused()) continue;
    try {
      request->Unload();
    } catch (...) {
      env::Log().Error(std::string("UnloadUnusedAssetsNow ") + what + " " + key +
                       " , error : " + What(std::current_exception()) + " ");
    }
    // By index when the key is still there (the common case), else by key.
    if (i < table.size() && table.keyAt(i) == key)
      table.RemoveAt(i);
    else
      table.Remove(key);
  }
}

// Neither the done state nor the reference count is tested here. A failing unload is logged and
// the loop goes on with the next request.
template <class R>
void ClearAll(RequestTable<R>& table, const char* what) {
  for (auto& [key, request] : table.TakeAll()) {
    try {
      request->Unload();
    } catch (...) {
      env::Log().Error(std::string("ClearAllAssetsNow ") + what + " " + key +
                       " , error : " + What(std::current_exception()) + " ");
    }
  }
}

}  // namespace

void AssetUnloader::UnloadUnusedNow() {
  UnloadUnused(requests_.assets(), "Assets");
  UnloadUnused(requests_.bundles(), "Bundle");
}

void AssetUnloader::ClearAllNow() {
  ClearAll(requests_.assets(), "Asset");
  ClearAll(requests_.bundles(), "Bundle");
}

void AssetUnloader::CheckSceneUnload() {
  for (std::size_t i = 0; i < requests_.sceneCount();) {
    // The index advances only past a scene that stays; after a removal the same index is examined
    // again, against the reduced count.
    const auto& scene = requests_.sceneAt(i);
    if (scene->isDone() && scene->IsUnused())
      requests_.RemoveSceneAt(i)->Unload();
    else
      ++i;
  }
}

// True when the pass must end (deadline).
template <class R>
bool AssetUnloader::Walk(RequestTable<R>& table, float now, float outTime, double deadline,
                         const std::function<double()>& clock) {
  // The size is read afresh on each turn, so a table that shrank between passes simply ends the
  // walk. Entries leave the table before Unload runs, so one that throws is not met again by the
  // next pass.
  while (static_cast<std::size_t>(unloadIndex_) < table.size()) {
    const auto i = static_cast<std::size_t>(unloadIndex_);
    auto request = table.Find(table.keyAt(i));
    if (!request)
      table.RemoveAt(i);
    else if (request->IsUseUnload(now, outTime))
      table.RemoveAt(i)->Unload();
    else
      ++unloadIndex_;
    // The clock is read after an entry is handled, so even a pass that starts late makes progress.
    if (clock() > deadline) return true;
  }
  return false;
}

void AssetUnloader::AutoUnloadPass(double now, double deadline, float outTime,
                                   const std::function<double()>& clock) {
  const auto at = static_cast<float>(now);
  try {
    if (autoUnloadAssets_) {
      if (!requests_.assets().empty() && Walk(requests_.assets(), at, outTime, deadline, clock))
        return;
      // With assets finished, the same pass goes on to bundles from index 0. If the deadline
      // passed on the last asset, say index 3 of 3, the next pass finds nothing left there and
      // arrives here at once.
      autoUnloadAssets_ = false;
      unloadIndex_ = 0;
    }
    if (!requests_.bundles().empty() && Walk(requests_.bundles(), at, outTime, deadline, clock))
      return;
    autoUnloadAssets_ = true;
    unloadIndex_ = 0;
  } catch (const std::exception& e) {
    env::Log().Error(std::string("AutoUnload Error , ") + e.what());
  }
}

}  // namespace hearth::resfw
