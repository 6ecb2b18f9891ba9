#pragma once
// Pools of idle objects for reuse, handed out oldest first and as they were pushed (the
// caller resets them). The class-level form keeps one list per exact run-time type in the
// current runtime; an instance is a single list of objects of any type. Objects are owned:
// they go in and come out as std::unique_ptr.
//
// Main thread only, no locking.

#include <cstddef>
#include <deque>
#include <memory>
#include <typeindex>
#include <utility>

#include "hearth/util/pooled_object.h"

namespace hearth {

class ObjectPool {
 public:
  // Appends `obj` to the list of its exact run-time type; a null pointer is ignored.
  template <class T>
  static void Push(std::unique_ptr<T> obj) {
    if (!obj) return;
    PooledObject pooled(std::move(obj));
    ListOf(pooled.type()).push_back(std::move(pooled));
  }

  // The oldest idle T, or a new T(args...) when there is none.
  template <class T, class... Args>
  [[nodiscard]] static std::unique_ptr<T> Pop(Args&&... args) {
    auto& list = ListOf(typeid(T));
    if (!list.empty()) {
      auto obj = list.front().Take<T>();
      list.pop_front();
      return obj;
    }
    return std::make_unique<T>(std::forward<Args>(args)...);
  }

  // Forgets (destroys) every idle object of that type.
  static void Remove(std::type_index type);
  template <class T>
  static void Remove() {
    Remove(typeid(T));
  }

  // Idle objects of that exact type.
  [[nodiscard]] static std::size_t Count(std::type_index type);

  template <class T>
  void PushObj(std::unique_ptr<T> obj) {
    PushObj(PooledObject(std::move(obj)));
  }
  void PushObj(PooledObject obj);
  // The oldest object, or an empty handle.
  [[nodiscard]] PooledObject PopObj();
  void Clear() { objs.clear(); }
  [[nodiscard]] std::size_t size() const { return objs.size(); }

 private:
  static std::deque<PooledObject>& ListOf(std::type_index type);

  std::deque<PooledObject> objs;
};

}  // namespace hearth
