#pragma once
// Unloading of the registry's live requests: at once (every finished, unused request; every
// request; finished, unused scenes) and the auto-unloader's time-sliced pass, which walks one
// table at a time from where the last pass stopped and unloads requests released long enough
// ago. It works on the tables it is given at construction; the routine that runs the passes
// lives on the Assets component. One per runtime, reached through Assets; main thread only.

#include <cstdint>
#include <functional>

#include "hearth/assets/live_requests.h"

namespace hearth::resfw {

class AssetUnloader {
 public:
  explicit AssetUnloader(LiveRequests& requests) : requests_(requests) {}

  // The auto-unloader's frame-rate floor; script-visible.
  float minFps = 15;

  // Assets first, so the bundles they release go in the same call. A failing unload is
  // logged and the entry removed anyway.
  void UnloadUnusedNow();
  // Every asset and bundle request, used or not; scenes stay.
  void ClearAllNow();
  void CheckSceneUnload();

  // One pass: unloads requests done, unused and released at least `outTime` seconds before
  // `now`, until `clock()` passes `deadline` (at least one entry) or the table's end.
  void AutoUnloadPass(double now, double deadline, float outTime,
                      const std::function<double()>& clock);

  // Where the next pass starts: the table (assets or bundles) and the index in its keys.
  [[nodiscard]] bool onAssets() const { return autoUnloadAssets_; }
  [[nodiscard]] std::int32_t unloadIndex() const { return unloadIndex_; }

 private:
  template <class R>
  bool Walk(RequestTable<R>& table, float now, float outTime, double deadline,
            const std::function<double()>& clock);

  LiveRequests& requests_;
  std::int32_t unloadIndex_ = 0;
  bool autoUnloadAssets_ = false;
};

}  // namespace hearth::resfw
