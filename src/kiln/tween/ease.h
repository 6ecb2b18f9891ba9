#pragma once
// Easing curves: each maps the linear progress 0..1 of a tween to the eased progress, 0 at 0
// and 1 at 1 (Back and Elastic overshoot in between). Pure functions, any thread.

namespace kiln {

enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InExpo,
  OutExpo,
  InOutExpo,
  InBack,
  OutBack,
  InOutBack,
  InElastic,
  OutElastic,
  InOutElastic,
  InBounce,
  OutBounce,
  InOutBounce,
};

// `t` is clamped to 0..1.
float Evaluate(Ease ease, float t);

}  // namespace kiln
