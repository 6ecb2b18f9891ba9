/*
 * Keeps listeners in shared slots and marks a slot dead by clearing its fn, which a running Invoke
 * checks before each call. Invoke iterates over a copy of the list, so listeners can change the
 * list meanwhile.
 */
#include "kiln/ui/ui_event.h"

#include <algorithm>

namespace kiln {

void UiEvent::Add(Listener fn, const Object* owner) {
  auto s = std::make_shared<Slot>();
  s->fn = std::move(fn);
  // The key stays set after the owner is gone, which tells such a slot from a permanent one.
  s->ownerKey = owner;
  if (owner) s->owner = Weak<const Object>(owner);
  slots_->push_back(std::move(s));
}

void UiEvent::RemoveListeners(const Object& owner) {
  for (auto& s : *slots_)
    if (s->ownerKey == &owner) s->fn = nullptr;
  std::erase_if(*slots_, [](const std::shared_ptr<Slot>& s) { return !s->fn; });
}

void UiEvent::RemoveAllListeners() {
  for (auto& s : *slots_) s->fn = nullptr;
  slots_->clear();
}

int UiEvent::listenerCount() const {
  return static_cast<int>(std::count_if(
      slots_->begin(), slots_->end(), [](auto& s) { return s->fn && (!s->ownerKey || s->owner); }));
}

void UiEvent::Invoke() {
  auto holder = slots_;
  Slots snapshot = *holder;
  for (auto& s : snapshot) {
    if (!s->fn) continue;
    if (s->ownerKey && !s->owner) {
      s->fn = nullptr;
      continue;
    }
    auto fn = s->fn;  // the listener may remove itself
    fn();
  }
  // Goes through the local holder, as this event may no longer exist by now.
  std::erase_if(*holder, [](const std::shared_ptr<Slot>& s) { return !s->fn; });
}

}  // namespace kiln
