/*
 * Keeps idle objects in first-in, first-out queues, either per type in the current runtime or in
 * one instance.
 */
#include "hearth/util/object_pool.h"

#include <unordered_map>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

struct ObjectPoolState {
  std::unordered_map<std::type_index, std::deque<PooledObject>> content;
};

}  // namespace

std::deque<PooledObject>& ObjectPool::ListOf(std::type_index type) {
  // Creates an empty list for a type not seen before; the reference holds until Remove erases that
  // type.
  return Runtime::Current().State<ObjectPoolState>().content[type];
}

void ObjectPool::Remove(std::type_index type) {
  Runtime::Current().State<ObjectPoolState>().content.erase(type);
}

std::size_t ObjectPool::Count(std::type_index type) {
  auto& content = Runtime::Current().State<ObjectPoolState>().content;
  // Looks up with find, so counting adds no empty list.
  auto it = content.find(type);
  return it == content.end() ? 0 : it->second.size();
}

void ObjectPool::PushObj(PooledObject obj) {
  if (obj) objs.push_back(std::move(obj));
}

PooledObject ObjectPool::PopObj() {
  if (objs.empty()) return {};
  PooledObject obj = std::move(objs.front());
  objs.pop_front();
  return obj;
}

}  // namespace hearth
