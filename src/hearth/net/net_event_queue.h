#pragma once
// The FIFO of network events waiting for delivery to the scripts. It is the one place where
// the connection worker thread meets the main thread: every push and every pop holds the
// queue's lock, and nothing else is shared. Thread-safe.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "hearth/net/message_vo.h"

namespace hearth {

class NetEventQueue {
 public:
  void Push(std::unique_ptr<MessageVo> vo);
  // The oldest event, or null when the queue is empty.
  [[nodiscard]] std::unique_ptr<MessageVo> Pop();
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex m_lockObject;
  std::deque<std::unique_ptr<MessageVo>> mEvents;
};

}  // namespace hearth
