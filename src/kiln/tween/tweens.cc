/*
 * Runs value animations on a per-engine component. Each `Tweens` factory goes through `Make`,
 * which adds a shared state to the runner and fills in how to read the start value and write a
 * step. The runner's list owns the states while the returned `Tween` handles hold weak references,
 * so a handle can outlive its tween. Each `Update` advances the states, and completion callbacks
 * run in the middle of that pass or of a kill. For that reason ended tweens are only flagged at
 * first and removed by a later `Sweep`.
 */
#include "kiln/tween/tweens.h"

#include <algorithm>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {

namespace detail {

// State of one tween. `elapsed` includes the delay, `started` means the start value has been read,
// and `ended` means no more steps are due and the next `Sweep` drops it.
struct TweenState {
  Weak<Object> target;
  GameObject* owner = nullptr;       // compared only, never followed
  std::function<void()> capture;     // reads the start value
  std::function<void(float)> apply;  // eased progress
  std::function<void()> onComplete;
  float duration = 0, delay = 0, elapsed = 0;
  Ease ease = Ease::OutQuad;
  bool unscaled = false, started = false, ended = false;
};

}  // namespace detail

namespace {

using detail::TweenState;

// Runs the engine's tweens; lives on a persistent hidden object.
class TweenRunner final : public Component {
 public:
  // Creates the runner on first use; its `Awake` registers it as the service that later calls
  // find.
  static TweenRunner& Of(Engine& engine) {
    if (auto* r = engine.Service<TweenRunner>()) return *r;
    GameObject* go = engine.CreateGameObject("[Tweens]");
    engine.DontDestroyOnLoad(go);
    return *go->AddComponent<TweenRunner>();
  }
  // Found without making one.
  static TweenRunner* Find(Engine& engine) { return engine.Service<TweenRunner>(); }

  std::shared_ptr<TweenState> Add(Component& target) {
    auto s = std::make_shared<TweenState>();
    s->target = Weak<Object>(&target);
    s->owner = target.gameObject();
    tweens_.push_back(s);
    return s;
  }

  // Matches the target itself or its owning object, so passing a `GameObject` ends the tweens of
  // all its components, while passing a component ends only its own.
  int Kill(const Object& target, bool complete) {
    // Collected first because `End` can run callbacks that add or kill tweens, which would change
    // `tweens_` during the loop.
    std::vector<std::shared_ptr<TweenState>> hit;
    for (const auto& t : tweens_)
      if (!t->ended && (t->target.get() == &target || t->owner == &target)) hit.push_back(t);
    for (const auto& t : hit) End(*t, complete);
    Sweep();
    return static_cast<int>(hit.size());
  }

  void End(TweenState& t, bool complete) {
    if (t.ended) return;
    // Flagged before any callback runs, so a kill from inside the callback returns at once instead
    // of completing twice.
    t.ended = true;
    if (!complete || !t.target.get()) return;
    // A tween killed during its delay has not read its start value yet, and `apply` mixes from it.
    if (!t.started && t.capture) t.capture();
    t.apply(Evaluate(t.ease, 1));
    if (auto done = std::move(t.onComplete)) done();
  }

  int active() const {
    // Ended tweens can still be in the list until the next sweep, so they are not counted.
    return static_cast<int>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return !t->ended; }));
  }

 protected:
  void Awake() override { engine().SetService<TweenRunner>(this); }
  void OnDestroy() override {
    // Clears the service only if this runner is still the registered one.
    if (engine().Service<TweenRunner>() == this) engine().SetService<TweenRunner>(nullptr);
  }

  void Update() override {
    const Time& time = engine().time();
    // Tweens added by callbacks start next frame.
    const std::vector<std::shared_ptr<TweenState>> now = tweens_;
    for (const auto& t : now) {
      // A callback earlier in this pass may have ended it. The copied list still holds the state,
      // which also keeps it alive if that callback swept `tweens_`.
      if (t->ended) continue;
      // With its target destroyed the tween ends without a step or a completion callback.
      if (!t->target.get()) {
        t->ended = true;
        continue;
      }
      t->elapsed += t->unscaled ? time.unscaledDeltaTime() : time.deltaTime();
      if (t->elapsed < t->delay) continue;
      // The start value is read only once the delay is over, so changes made to the target during
      // the delay are respected.
      if (!t->started) {
        t->started = true;
        if (t->capture) t->capture();
      }
      // Time past the delay counts towards the run. With delay 0.5, duration 2 and elapsed 1.5,
      // the run is 1 and progress 0.5, which `OutQuad` eases to 0.75.
      const float run = t->elapsed - t->delay;
      // A duration of zero or less finishes on the first step and avoids the division.
      const float progress = t->duration <= 0 ? 1 : std::min(1.f, run / t->duration);
      t->apply(Evaluate(t->ease, progress));
      if (progress >= 1) {
        // Set before the callback, so the tween already counts as inactive inside it.
        t->ended = true;
        if (auto done = std::move(t->onComplete)) done();
      }
    }
    Sweep();
  }

 private:
  void Sweep() {
    std::erase_if(tweens_, [](const auto& t) { return t->ended; });
  }
  std::vector<std::shared_ptr<TweenState>> tweens_;
};

// `t` is not clamped, so overshooting curves go past the target: from 0 to 10 at 1.1 gives 11.
template <class T>
T Lerp(const T& a, const T& b, float t) {
  return a + (b - a) * t;
}
kiln::Color LerpColor(kiln::Color a, kiln::Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// A tween of one value: `get` reads the start when it begins, `set` writes each step.
template <class V, class C, class Get, class Set, class Mix>
std::shared_ptr<TweenState> Make(C& target, V to, float duration, Get get, Set set, Mix mix) {
  auto s = TweenRunner::Of(target.engine()).Add(target);
  s->duration = duration;
  // Shared by the two closures below: `capture` writes it and `apply` reads it.
  auto from = std::make_shared<V>();
  C* raw = &target;  // followed only while `target` of the state is alive
  s->capture = [from, raw, get] { *from = get(*raw); };
  s->apply = [from, raw, to, set, mix](float p) { set(*raw, mix(*from, to, p)); };
  return s;
}

}  // namespace

// Like the other setters, this does nothing once the state is gone, and returns the handle for
// chaining.
Tween& Tween::SetEase(Ease ease) {
  if (auto s = state_.lock()) s->ease = ease;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  // A negative delay counts as none.
  if (auto s = state_.lock()) s->delay = std::max(0.f, seconds);
  return *this;
}
Tween& Tween::SetUpdate(bool unscaledTime) {
  if (auto s = state_.lock()) s->unscaled = unscaledTime;
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
  // Replaces an earlier callback; a tween holds one.
  if (auto s = state_.lock()) s->onComplete = std::move(callback);
  return *this;
}
// True during the delay as well, and false as soon as the target is destroyed, even before the
// runner notices.
bool Tween::IsActive() const {
  auto s = state_.lock();
  return s && !s->ended && s->target.get();
}
void Tween::Kill(bool complete) {
  auto s = state_.lock();
  if (!s || s->ended) return;
  // The runner does the jump and the completion. If the target or the runner is gone, the tween is
  // only flagged, and no callback runs.
  if (auto* target = dynamic_cast<Component*>(s->target.get()))
    if (TweenRunner* r = TweenRunner::Find(target->engine())) return r->End(*s, complete);
  s->ended = true;
}

Tween Tweens::Move(Transform& target, Vector3 to, float duration) {
  return Tween(Make(
      target, to, duration, [](Transform& t) { return t.position(); },
      [](Transform& t, Vector3 v) { t.SetPosition(v); }, Lerp<Vector3>));
}

Tween Tweens::LocalMove(Transform& target, Vector3 to, float duration) {
  return Tween(Make(
      target, to, duration, [](Transform& t) { return t.localPosition(); },
      [](Transform& t, Vector3 v) { t.SetLocalPosition(v); }, Lerp<Vector3>));
}

Tween Tweens::AnchorPos(RectTransform& target, Vector2 to, float duration) {
  return Tween(Make(
      target, to, duration, [](RectTransform& t) { return t.anchoredPosition(); },
      [](RectTransform& t, Vector2 v) { t.SetAnchoredPosition(v); }, Lerp<Vector2>));
}

Tween Tweens::Scale(Transform& target, Vector3 to, float duration) {
  return Tween(Make(
      target, to, duration, [](Transform& t) { return t.localScale(); },
      [](Transform& t, Vector3 v) { t.SetLocalScale(v); }, Lerp<Vector3>));
}

Tween Tweens::Color(Graphic& target, kiln::Color to, float duration) {
  return Tween(Make(
      target, to, duration, [](Graphic& g) { return g.color(); },
      [](Graphic& g, kiln::Color c) { g.SetColor(c); }, LerpColor));
}

Tween Tweens::Fade(Graphic& target, float alpha, float duration) {
  return Tween(Make(
      target, alpha, duration, [](Graphic& g) { return g.color().a; },
      [](Graphic& g, float a) {
        // The colour is read afresh at each step, so changes to the other channels during the fade
        // are kept.
        kiln::Color c = g.color();
        c.a = a;
        g.SetColor(c);
      },
      Lerp<float>));
}

int Tweens::Kill(const Object& target, bool complete) {
  Engine* engine = nullptr;
  // The engine is reached through the target, so an object that is neither a component nor a
  // `GameObject` ends nothing and gives 0. `Find` avoids creating a runner just to kill nothing.
  if (auto* c = dynamic_cast<const Component*>(&target)) engine = &c->engine();
  if (auto* g = dynamic_cast<const GameObject*>(&target)) engine = &g->engine();
  TweenRunner* r = engine ? TweenRunner::Find(*engine) : nullptr;
  return r ? r->Kill(target, complete) : 0;
}

int Tweens::ActiveCount(Engine& engine) {
  TweenRunner* r = TweenRunner::Find(engine);
  return r ? r->active() : 0;
}

}  // namespace kiln
