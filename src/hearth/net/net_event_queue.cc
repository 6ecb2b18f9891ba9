/*
 * Passes ownership of records through a locked deque, in at the back and out at the front; null is
 * refused on entry, so a null from Pop means empty.
 */
#include "hearth/net/net_event_queue.h"

namespace hearth {

void NetEventQueue::Push(std::unique_ptr<MessageVo> vo) {
  if (!vo) return;
  std::lock_guard lock(m_lockObject);
  mEvents.push_back(std::move(vo));
}

std::unique_ptr<MessageVo> NetEventQueue::Pop() {
  std::lock_guard lock(m_lockObject);
  if (mEvents.empty()) return nullptr;
  auto vo = std::move(mEvents.front());
  mEvents.pop_front();
  return vo;
}

std::size_t NetEventQueue::size() const {
  std::lock_guard lock(m_lockObject);
  return mEvents.size();
}

}  // namespace hearth
