#pragma once
// The class-level pool of recycled BetterList<T> arrays, one per element type, kept in the
// current runtime so a fresh runtime starts with empty pools. Arrays are pooled by exact
// length, pools ascend by length, and each pool hands out its oldest array first. List nodes
// freed by taking an array are kept as spares, so recycling does not allocate nodes.
//
// Main thread only. Recycled arrays are never shrunk or freed while the runtime lives.

#include <cstdint>
#include <iterator>
#include <list>

#include "hearth/runtime/runtime.h"
#include "hearth/util/list_buffer.h"

namespace hearth {

template <class T>
struct BetterListPool {
  struct BufferPoolNode {
    std::int32_t bufferLength = 0;
    std::list<ListBuffer<T>> bufferPool;  // oldest first
  };

  std::list<BufferPoolNode> _bufferMap;   // ascending by bufferLength
  std::list<ListBuffer<T>> _invalidNode;  // spare nodes, their buffers empty

  static BetterListPool& Current() { return Runtime::Current().State<BetterListPool>(); }

  // The first pool at least `length` long; a new empty pool of exactly `length` when none is.
  BufferPoolNode& AtLeast(std::int32_t length) {
    auto it = _bufferMap.begin();
    while (it != _bufferMap.end() && it->bufferLength < length) ++it;
    if (it == _bufferMap.end()) it = _bufferMap.insert(it, BufferPoolNode{length, {}});
    return *it;
  }

  // The pool of exactly `length`, created in order when missing.
  BufferPoolNode& Exactly(std::int32_t length) {
    auto it = _bufferMap.begin();
    while (it != _bufferMap.end() && it->bufferLength < length) ++it;
    if (it == _bufferMap.end() || it->bufferLength != length)
      it = _bufferMap.insert(it, BufferPoolNode{length, {}});
    return *it;
  }

  // Takes the oldest array of `node`, keeping its list node as a spare. Precondition: not empty.
  ListBuffer<T> TakeOldest(BufferPoolNode& node) {
    ListBuffer<T> buffer = std::move(node.bufferPool.front());
    _invalidNode.splice(_invalidNode.end(), node.bufferPool, node.bufferPool.begin());
    return buffer;
  }

  // Appends `buffer` (contents untouched) to the pool of its exact length.
  void Recycle(ListBuffer<T> buffer) {
    if (!buffer) return;
    auto& pool = Exactly(buffer.length()).bufferPool;
    if (_invalidNode.empty()) {
      pool.push_back(std::move(buffer));
    } else {
      auto spare = std::prev(_invalidNode.end());
      *spare = std::move(buffer);
      pool.splice(pool.end(), _invalidNode, spare);
    }
  }
};

}  // namespace hearth
