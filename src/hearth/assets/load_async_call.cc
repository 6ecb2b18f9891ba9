/*
 * Queues requests in two lists and runs their callbacks against a frame deadline. UpdateAsyncCall
 * moves one request at a time into m_currItem and forgets it once AsyncCallback answers true.
 */
#include "hearth/assets/load_async_call.h"

#include <algorithm>

#include "hearth/assets/asset_request.h"
#include "hearth/assets/assets_env.h"
#include "hearth/runtime/runtime.h"

namespace hearth::resfw {

LoadAsyncCall& LoadAsyncCall::Instance() {
  return Runtime::Current().State<LoadAsyncCall>();
}

LoadAsyncCall::LoadAsyncCall() {
  callDic.reserve(500);
}

void LoadAsyncCall::AddAsyncCall(std::shared_ptr<AssetRequest> item, std::int32_t loadPriority) {
  if (!item || !callDic.insert(item.get()).second) return;
  ++callCount;
  if (loadPriority == 0)
    m_heightList.push_back(std::move(item));
  else
    m_normalList.push_back(std::move(item));
}

void LoadAsyncCall::UpdateAsyncCall() {
  if (callCount == 0) return;
  // With the defaults, a last frame of 0.05 gives 0.01; from 0.075 on, the cap of 0.015 holds.
  const double deadline =
      env::RealNow() + std::min(env::LastFrameDuration() * callTimeRota, callMaxTime);
  while (true) {
    if (!m_currItem) {
      auto& list = !m_heightList.empty() ? m_heightList : m_normalList;
      if (list.empty()) return;
      m_currItem = std::move(list.front());
      list.pop_front();
    }
    // False keeps the request in m_currItem, so the next update resumes it before looking at
    // either list.
    if (!m_currItem->AsyncCallback(deadline)) return;
    --callCount;
    callDic.erase(m_currItem.get());
    m_currItem.reset();
    // The budget covers the whole frame, not each request.
    if (env::RealNow() > deadline) return;
  }
}

}  // namespace hearth::resfw
