#pragma once
// A UI event that carries a value (a toggle's state, a scroll position, a chosen option): the
// same listeners as UiEvent (permanent or keyed to an owner, safe to change or to destroy the
// holder from inside a dispatch), each called with the value of the dispatch. Main thread only.

#include <functional>
#include <memory>
#include <utility>

#include "kiln/ui/ui_event.h"

namespace kiln {

template <class T>
class ValueEvent {
 public:
  using Listener = std::function<void(const T&)>;

  void AddListener(Listener fn) { event_.AddListener(Wrap(std::move(fn))); }
  void AddListener(const Object& owner, Listener fn) {
    event_.AddListener(owner, Wrap(std::move(fn)));
  }
  void RemoveListeners(const Object& owner) { event_.RemoveListeners(owner); }
  void RemoveAllListeners() { event_.RemoveAllListeners(); }
  [[nodiscard]] int listenerCount() const { return event_.listenerCount(); }

  void Invoke(const T& value) {
    // A listener that dispatches again sees its own value; the outer dispatch keeps its own.
    auto keep = value_;
    const T outer = *keep;
    *keep = value;
    event_.Invoke();
    *keep = outer;
  }

 private:
  UiEvent::Listener Wrap(Listener fn) {
    return [value = value_, fn = std::move(fn)] { fn(*value); };
  }

  UiEvent event_;
  std::shared_ptr<T> value_ = std::make_shared<T>();
};

}  // namespace kiln
