#pragma once
// A UI event that carries a value (a slider's new value, an input field's text), with the
// listener rules of UiEvent: permanent or keyed to an owner (silent once the owner is
// destroyed, removed with `RemoveListeners(owner)`); a listener may remove listeners or
// destroy the event's holder while the dispatch runs. Main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {

template <class T>
class ValueEvent {
 public:
  using Listener = std::function<void(const T&)>;

  void AddListener(Listener fn) { Add(std::move(fn), nullptr); }
  void AddListener(const Object& owner, Listener fn) { Add(std::move(fn), &owner); }
  void RemoveListeners(const Object& owner) {
    for (auto& s : *slots_)
      if (s->ownerKey == &owner) s->fn = nullptr;
    Prune(*slots_);
  }
  void RemoveAllListeners() {
    for (auto& s : *slots_) s->fn = nullptr;
    slots_->clear();
  }
  [[nodiscard]] int listenerCount() const {
    return static_cast<int>(std::count_if(slots_->begin(), slots_->end(), [](auto& s) {
      return s->fn && (!s->ownerKey || s->owner);
    }));
  }

  void Invoke(const T& value) {
    auto holder = slots_;  // outlives a listener that destroys the holder of the event
    const Slots snapshot = *holder;
    const T copy = value;  // a listener may change what `value` refers to
    for (auto& s : snapshot) {
      if (!s->fn) continue;
      if (s->ownerKey && !s->owner) {
        s->fn = nullptr;
        continue;
      }
      auto fn = s->fn;
      fn(copy);
    }
    Prune(*holder);
  }

 private:
  struct Slot {
    Listener fn;
    Weak<const Object> owner;
    const Object* ownerKey = nullptr;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;
  static void Prune(Slots& slots) {
    std::erase_if(slots, [](const std::shared_ptr<Slot>& s) { return !s->fn; });
  }
  void Add(Listener fn, const Object* owner) {
    auto s = std::make_shared<Slot>();
    s->fn = std::move(fn);
    s->ownerKey = owner;
    if (owner) s->owner = Weak<const Object>(owner);
    slots_->push_back(std::move(s));
  }

  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace kiln
