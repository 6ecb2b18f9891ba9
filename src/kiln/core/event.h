#pragma once
// A multicast event whose listeners carry an owner. Two ways to listen:
//   Subscribe(fn)        -> Subscription, RAII: dropping it removes the listener;
//   Connect(owner, fn)   -> Connection, tied to an engine object: the listener goes silent
//                           when the owner is destroyed; the returned value may be ignored.
// Either may be cancelled from inside the listener itself, and listeners added during a
// dispatch are not called until the next one. Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {

namespace detail {
struct EventSlotBase {
  virtual ~EventSlotBase() = default;
  virtual void Clear() = 0;
};
}  // namespace detail

// Non-owning handle; Disconnect() silences the listener. Copyable.
class Connection {
 public:
  Connection() = default;
  void Disconnect() {
    if (auto s = slot_.lock()) s->Clear();
    slot_.reset();
  }
  bool connected() const { return !slot_.expired(); }

 private:
  template <class...>
  friend class Event;
  explicit Connection(std::weak_ptr<detail::EventSlotBase> s) : slot_(std::move(s)) {}
  std::weak_ptr<detail::EventSlotBase> slot_;
};

// Owning handle: destroying or resetting it removes the listener. Move-only.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      conn_ = std::move(other.conn_);
    }
    return *this;
  }
  ~Subscription() { Reset(); }
  void Reset() { conn_.Disconnect(); }
  bool active() const { return conn_.connected(); }

 private:
  template <class...>
  friend class Event;
  explicit Subscription(Connection c) : conn_(std::move(c)) {}
  Connection conn_;
};

template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Listener fn) { return Subscription(Add(std::move(fn), {})); }
  Connection Connect(const Object& owner, Listener fn) {
    return Add(std::move(fn), Weak<const Object>(&owner), true);
  }

  void Invoke(Args... args) {
    auto slots = slots_;  // listeners may add or cancel while we dispatch
    for (auto& s : slots) {
      if (!s->fn) continue;
      if (s->owned && !s->owner) {
        s->fn = nullptr;
        continue;
      }
      auto fn = s->fn;  // keep the callable alive even if it cancels itself
      fn(args...);
    }
    std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) { return !s->fn; });
  }
  void operator()(Args... args) { Invoke(args...); }

  bool empty() const {
    for (auto& s : slots_)
      if (s->fn && (!s->owned || s->owner)) return false;
    return true;
  }
  void Clear() {
    for (auto& s : slots_) s->fn = nullptr;
    slots_.clear();
  }

 private:
  struct Slot : detail::EventSlotBase {
    Listener fn;
    Weak<const Object> owner;
    bool owned = false;
    void Clear() override { fn = nullptr; }
  };

  Connection Add(Listener fn, Weak<const Object> owner, bool owned = false) {
    auto s = std::make_shared<Slot>();
    s->fn = std::move(fn);
    s->owner = owner;
    s->owned = owned;
    slots_.push_back(s);
    return Connection(std::weak_ptr<detail::EventSlotBase>(s));
  }

  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace kiln
