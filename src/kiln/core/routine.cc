/*
 * Runs coroutines that wait across engine frames. Start moves the coroutine out of its Routine
 * into a shared state and runs it at once to its first wait. Awaiting stores a condition and the
 * current frame number in that state; Step polls these and resumes the routines that are ready.
 * Kill destroys the coroutine, whether it ended, threw or was stopped. A RoutineHandle refers to
 * the state weakly, so holding one keeps nothing alive.
 */
#include "kiln/core/routine.h"

#include <algorithm>
#include <string>

#include "kiln/core/component.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace kiln {

// True while the routine waits too, not just while its code executes.
bool RoutineHandle::running() const {
  auto s = state_.lock();
  return s && !s->finished;
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (h_) h_.destroy();
    h_ = std::exchange(other.h_, nullptr);
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

Routine Routine::Stepping(std::function<bool()> step) {
  while (step()) co_await NextFrame{};
}

void RoutineWait::await_suspend(std::coroutine_handle<>) const {
  detail::RoutineState* s = promise->state;
  s->done = done;
  s->suspendFrame = promise->scheduler->engine().time().frameCount();
}

RoutineWait Routine::promise_type::await_transform(Seconds s) {
  const Time* t = &scheduler->engine().time();
  // The deadline is fixed when the wait begins: awaiting 2.5 seconds at time 10 is ready on the
  // first poll at 12.5 or later.
  double until = t->time() + s.seconds;
  return {this, [t, until] { return t->time() >= until; }, true};
}

RoutineWait Routine::promise_type::await_transform(RealSeconds s) {
  const Time* t = &scheduler->engine().time();
  double until = t->realtimeSinceStartup() + s.seconds;
  return {this, [t, until] { return t->realtimeSinceStartup() >= until; }, true};
}

RoutineWait Routine::promise_type::await_transform(Routine child) {
  Component* owner = state->owned ? state->owner.get() : nullptr;
  // An owner that is gone leaves h empty, so the child never starts and the wait's condition holds
  // at once.
  RoutineHandle h;
  if (!state->owned || owner) h = scheduler->Start(owner, std::move(child));
  return {this, [h] { return !h.running(); }, false};
}

RoutineScheduler::~RoutineScheduler() {
  StopAll();
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
  if (!routine.h_) return {};
  if (owner && !owner->gameObject()->activeInHierarchy()) {
    engine_.log().Warning("Routine not started: game object \"" + owner->name() + "\" is inactive");
    return {};
  }
  auto s = std::make_shared<detail::RoutineState>();
  s->handle = std::exchange(routine.h_, nullptr);
  s->owner = Weak<Component>(owner);
  // Tells a routine that never had an owner from one whose owner has died; both have a null owner.
  s->owned = owner != nullptr;
  s->handle.promise().scheduler = this;
  s->handle.promise().state = s.get();
  routines_.push_back(s);
  RoutineHandle h{std::weak_ptr<detail::RoutineState>(s)};
  Resume(s);
  return h;
}

void RoutineScheduler::Resume(const std::shared_ptr<detail::RoutineState>& s) {
  // While this is set, Kill only notes the request, since destroying an executing coroutine is
  // undefined. It must be cleared before Finish or Kill below.
  s->running = true;
  s->done = nullptr;
  s->handle.resume();
  s->running = false;
  if (s->handle.done())
    Finish(*s);
  else if (s->stopRequested)
    Kill(*s);
}

void RoutineScheduler::Finish(detail::RoutineState& s) {
  // The promise lives in the coroutine frame, so take the error out before Kill destroys it.
  if (auto error = s.handle.promise().error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      engine_.log().Exception(e.what());
    } catch (...) {
      engine_.log().Exception("unknown exception in a routine");
    }
  }
  Kill(s);
}

void RoutineScheduler::Kill(detail::RoutineState& s) {
  if (s.finished) return;
  if (s.running) {
    s.stopRequested = true;
    return;
  }
  // Mark it finished first, so that a Kill from a destructor returns at once.
  s.finished = true;
  s.done = nullptr;
  // Destroying the frame runs the routine's destructors, which may stop other routines.
  if (auto h = std::exchange(s.handle, nullptr)) h.destroy();
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
  if (auto s = handle.state_.lock()) Kill(*s);
}

void RoutineScheduler::StopOwner(const Component* owner) {
  // Without this, null would match routines whose owner has died.
  if (!owner) return;
  auto snapshot = routines_;
  for (auto& s : snapshot)
    if (s->owned && !s->finished && s->owner.get() == owner) Kill(*s);
}

void RoutineScheduler::StopAll() {
  auto snapshot = routines_;
  for (auto& s : snapshot) Kill(*s);
  std::erase_if(routines_, [](auto& s) { return s->finished; });
}

void RoutineScheduler::Step() {
  const int frame = engine_.time().frameCount();
  // A routine that ends here lets the routines waiting on it go on in this same step, as a
  // caller of a nested routine expects; each routine still resumes at most once per frame.
  std::vector<detail::RoutineState*> resumed;
  bool someFinished = true;
  // A parent listed before its child is not ready in the first pass; the child ends, and the
  // second pass resumes the parent.
  while (someFinished) {
    someFinished = false;
    auto snapshot = routines_;
    for (auto& s : snapshot) {
      // A routine that suspended in frame 7 is not polled until frame 8.
      if (s->finished || s->running || s->suspendFrame >= frame) continue;
      if (std::find(resumed.begin(), resumed.end(), s.get()) != resumed.end()) continue;
      if (s->owned) {
        Component* owner = s->owner.get();
        if (!owner || !owner->gameObject()->activeInHierarchy()) {
          // An inactive owner ends the routine; it is not paused.
          Kill(*s);
          continue;
        }
      }
      bool ready = true;
      if (s->done) {
        try {
          ready = s->done();
        } catch (const std::exception& e) {
          engine_.log().Exception(e.what());
          Kill(*s);
          continue;
        }
      }
      if (!ready) continue;
      resumed.push_back(s.get());
      Resume(s);
      if (s->finished) someFinished = true;
    }
  }
  std::erase_if(routines_, [](auto& s) { return s->finished; });
}

// Stopped routines can stay in the list until Step or StopAll erases them, so they are not
// counted.
int RoutineScheduler::count() const {
  return static_cast<int>(
      std::count_if(routines_.begin(), routines_.end(), [](auto& s) { return !s->finished; }));
}

}  // namespace kiln
