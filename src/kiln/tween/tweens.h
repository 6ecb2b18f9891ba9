#pragma once
// Tweens: a position, scale or colour that moves from where it is to a target over a time,
// along an easing curve (ease.h), then calls its completion callback. A tween starts from the
// value its target has when its delay ends, runs on scaled time (or unscaled, SetUpdate), and
// ends silently when its target is destroyed. `Tweens::Kill(target)` ends every tween of an
// object, jumping each to its end (and completing it) when asked. All tweens of an engine run
// on one component of a persistent object made on first use, each frame in its Update.
// Main thread only; a callback may start or kill tweens.

#include <functional>
#include <memory>

#include "kiln/core/math.h"
#include "kiln/tween/ease.h"

namespace kiln {

class Engine;
class Graphic;
class Object;
class RectTransform;
class Transform;

namespace detail {
struct TweenState;
}

// A handle on one tween; harmless once the tween has ended.
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  Tween& SetDelay(float seconds);
  // On: runs on unscaled time (unaffected by the time scale).
  Tween& SetUpdate(bool unscaledTime);
  Tween& OnComplete(std::function<void()> callback);
  // Ends it where it is; with `complete` it jumps to its end and completes.
  void Kill(bool complete = false);
  bool IsActive() const;

 private:
  friend class Tweens;
  explicit Tween(std::weak_ptr<detail::TweenState> s) : state_(std::move(s)) {}
  std::weak_ptr<detail::TweenState> state_;
};

class Tweens {
 public:
  static Tween Move(Transform& target, Vector3 to, float duration);
  static Tween LocalMove(Transform& target, Vector3 to, float duration);
  static Tween AnchorPos(RectTransform& target, Vector2 to, float duration);
  static Tween Scale(Transform& target, Vector3 to, float duration);
  static Tween Scale(Transform& target, float to, float duration) {
    return Scale(target, Vector3{to, to, to}, duration);
  }
  static Tween Color(Graphic& target, kiln::Color to, float duration);
  static Tween Fade(Graphic& target, float alpha, float duration);

  // Ends every tween whose target is `target` (its object's transform and graphics count as
  // the object's own); answers how many ended.
  static int Kill(const Object& target, bool complete = false);
  // Tweens running in the engine.
  static int ActiveCount(Engine& engine);
};

}  // namespace kiln
