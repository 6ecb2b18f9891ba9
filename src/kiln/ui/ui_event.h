#pragma once
// A UI event (a button's click and the like) whose listeners are either permanent or keyed to
// an owner: an owned listener goes silent when its owner is destroyed and can be removed with
// all others of that owner. A listener may remove listeners, add new ones (called from the next
// dispatch on) or destroy the object that holds the event while it runs. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {

class UiEvent {
 public:
  using Listener = std::function<void()>;

  void AddListener(Listener fn) { Add(std::move(fn), nullptr); }
  void AddListener(const Object& owner, Listener fn) { Add(std::move(fn), &owner); }
  void RemoveListeners(const Object& owner);
  void RemoveAllListeners();
  // Live listeners (owned ones whose owner is gone do not count).
  [[nodiscard]] int listenerCount() const;

  void Invoke();

 private:
  struct Slot {
    Listener fn;
    Weak<const Object> owner;
    const Object* ownerKey = nullptr;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;
  void Add(Listener fn, const Object* owner);

  // Shared so that a dispatch can finish after a listener destroyed the event's holder.
  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace kiln
