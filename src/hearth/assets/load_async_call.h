#pragma once
// The completion dispatcher: asynchronous requests that finished (or were given a callback
// after finishing) wait here, and their callbacks run once per frame within a time budget of
// min(last frame's duration × callTimeRota, callMaxTime); high-priority requests go first.
// At least one callback runs per frame even when the budget is spent. One instance per
// runtime. Main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>

namespace hearth::resfw {

class AssetRequest;

class LoadAsyncCall {
 public:
  static LoadAsyncCall& Instance();

  LoadAsyncCall();

  std::int32_t callCount = 0;
  float callTimeRota = 0.2f;
  float callMaxTime = 0.015f;

  // Queues the request once, whatever later calls say.
  void AddAsyncCall(std::shared_ptr<AssetRequest> item, std::int32_t loadPriority);
  // Runs callbacks within this frame's budget.
  void UpdateAsyncCall();
  void SetAsyncCallTime(float timeRota, float maxTime) {
    callTimeRota = timeRota;
    callMaxTime = maxTime;
  }

 private:
  std::unordered_set<const AssetRequest*> callDic;
  std::deque<std::shared_ptr<AssetRequest>> m_heightList;
  std::deque<std::shared_ptr<AssetRequest>> m_normalList;
  std::shared_ptr<AssetRequest> m_currItem;
};

}  // namespace hearth::resfw
