/*
 * Reuses the most recently returned record first, and resets records on the way in, so idle ones
 * hold no payload.
 */
#include "hearth/net/message_pool.h"

namespace hearth {

std::unique_ptr<MessageVo> MessagePool::Pop() {
  if (free_.empty()) return std::make_unique<MessageVo>();
  auto vo = std::move(free_.back());
  free_.pop_back();
  return vo;
}

void MessagePool::Push(std::unique_ptr<MessageVo> vo) {
  if (!vo || free_.size() >= capacity_) return;
  vo->Reset();
  free_.push_back(std::move(vo));
}

}  // namespace hearth
