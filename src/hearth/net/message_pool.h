#pragma once
// A bounded free list of event records, so that a burst of incoming frames does not allocate a
// record per frame. Records come back reset. Main thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "hearth/net/message_vo.h"

namespace hearth {

class MessagePool {
 public:
  explicit MessagePool(std::size_t capacity = 128) : capacity_(capacity) {}

  [[nodiscard]] std::unique_ptr<MessageVo> Pop();
  // Keeps the record for reuse while the pool has room; drops it otherwise.
  void Push(std::unique_ptr<MessageVo> vo);

  [[nodiscard]] std::size_t idle() const { return free_.size(); }

 private:
  std::size_t capacity_;
  std::vector<std::unique_ptr<MessageVo>> free_;
};

}  // namespace hearth
