#pragma once
// Routines: C++20 coroutines that run across frames, owned by a component.
//
//   kiln::Routine Blink() {
//     while (true) {
//       co_await kiln::Seconds{0.5f};   // scaled time
//       Toggle();
//     }
//   }
//   auto handle = StartRoutine(Blink());   // inside a component
//
// A started routine runs at once up to its first wait, then resumes at most once per frame,
// in the frame's routines step, once its wait is over; it never resumes in the frame it
// suspended in. Waits:
//   co_await kiln::NextFrame{};                  the next frame
//   co_await kiln::Seconds{s};                   until scaled time has advanced s (>= 1 frame)
//   co_await kiln::RealSeconds{s};               the same in real time
//   co_await kiln::WaitUntil{pred};              until pred() is true (no wait if already)
//   co_await kiln::WaitWhile{pred};              while pred() is true
//   co_await x;  (x.keepWaiting() const -> bool) while x is still waiting; also shared_ptr<X>
//   co_await handle;                             until that routine has ended
//   co_await OtherRoutine();                     starts it on the same owner and waits for it
// A routine waiting on another goes on in the same routines step in which that one ends.
// Stopping a routine, destroying its owner, or deactivating the owner's game object ends it
// at its wait: its frame is destroyed (locals run their destructors) and it never resumes.
// A disabled component's routines keep running. An exception escaping a routine ends it
// and is logged. Main thread only.

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kiln/core/weak.h"

namespace kiln {

class Component;
class Engine;
class RoutineScheduler;

struct NextFrame {};
struct Seconds {
  float seconds;
};
struct RealSeconds {
  float seconds;
};
struct WaitUntil {
  std::function<bool()> predicate;
};
struct WaitWhile {
  std::function<bool()> predicate;
};

template <class T>
concept Waitable = requires(const T& t) {
  { t.keepWaiting() } -> std::convertible_to<bool>;
};

namespace detail {
struct RoutineState;
}

// A started routine; empty when the start failed. Cheap to copy; does not keep it alive.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  // True until the routine has finished or been stopped.
  bool running() const;
  bool keepWaiting() const { return running(); }
  explicit operator bool() const { return !state_.expired(); }
  friend bool operator==(const RoutineHandle& a, const RoutineHandle& b) {
    return !a.state_.owner_before(b.state_) && !b.state_.owner_before(a.state_);
  }

 private:
  friend class RoutineScheduler;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
  std::weak_ptr<detail::RoutineState> state_;
};

// The return type of a routine function. A routine does nothing until started; a Routine
// that is never started frees its frame when destroyed.
class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Routine& operator=(Routine&& other) noexcept;
  ~Routine();

  // A routine that calls step() once per frame (the first call at start) until it answers
  // false. Lets code without coroutines (script enumerators) run as a routine.
  static Routine Stepping(std::function<bool()> step);

 private:
  friend class RoutineScheduler;
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

// Awaiter used for every wait: the routine records what it waits for, then suspends.
struct RoutineWait {
  Routine::promise_type* promise;
  std::function<bool()> done;  // null: the next frame
  bool alwaysSuspend;
  bool await_ready() const { return !alwaysSuspend && done && done(); }
  void await_suspend(std::coroutine_handle<>) const;
  void await_resume() const noexcept {}
};

struct Routine::promise_type {
  RoutineScheduler* scheduler = nullptr;
  detail::RoutineState* state = nullptr;
  std::exception_ptr error;

  Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }

  RoutineWait await_transform(NextFrame) { return {this, nullptr, true}; }
  RoutineWait await_transform(Seconds s);
  RoutineWait await_transform(RealSeconds s);
  RoutineWait await_transform(WaitUntil w) { return {this, std::move(w.predicate), false}; }
  RoutineWait await_transform(WaitWhile w) {
    return {this, [p = std::move(w.predicate)] { return !p(); }, false};
  }
  RoutineWait await_transform(RoutineHandle h) {
    return {this, [h] { return !h.running(); }, false};
  }
  RoutineWait await_transform(Routine child);
  template <Waitable T>
  RoutineWait await_transform(T& x) {
    return {this, [&x] { return !x.keepWaiting(); }, false};
  }
  template <Waitable T>
  RoutineWait await_transform(const T& x) {
    return {this, [&x] { return !x.keepWaiting(); }, false};
  }
  template <Waitable T>
  RoutineWait await_transform(std::shared_ptr<T> x) {
    return {this, [x = std::move(x)] { return !x || !x->keepWaiting(); }, false};
  }
};

namespace detail {
struct RoutineState {
  Routine::Handle handle;
  Weak<Component> owner;
  bool owned = false;
  bool running = false;  // inside resume()
  bool finished = false;
  bool stopRequested = false;
  int suspendFrame = -1;
  std::function<bool()> done;
  ~RoutineState() {
    if (handle) handle.destroy();
  }
};
}  // namespace detail

// Owns every running routine of an engine. Reached through Engine; components use their
// StartRoutine / StopRoutine / StopAllRoutines.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(Engine& engine) : engine_(engine) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // owner may be null: the routine then lives until it ends or is stopped.
  RoutineHandle Start(Component* owner, Routine routine);
  void Stop(const RoutineHandle& handle);
  void StopOwner(const Component* owner);
  void StopAll();
  // The routines step of a frame.
  void Step();
  int count() const;

  Engine& engine() const { return engine_; }

 private:
  friend struct RoutineWait;
  friend struct Routine::promise_type;
  void Resume(const std::shared_ptr<detail::RoutineState>& s);
  void Finish(detail::RoutineState& s);
  void Kill(detail::RoutineState& s);

  Engine& engine_;
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
};

}  // namespace kiln
