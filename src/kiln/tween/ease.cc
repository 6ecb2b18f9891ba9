/*
 * Computes eased progress from linear progress, without stored state. `Evaluate` clamps its input
 * and builds many of its curves from a few "in" shapes: `out` mirrors a shape, and `InOut` joins a
 * half-size copy to its mirror image.
 */
#include "kiln/tween/ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiln {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;

// Four parabolic arcs, the later ones shifted and raised so that they meet at 1. For t = 0.5 the
// second applies: t becomes about -0.045 and the result is 0.765625. The comma operator shifts t
// before the arc is computed.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) return t -= 1.5f / d, n * t * t + 0.75f;
  if (t < 2.5f / d) return t -= 2.25f / d, n * t * t + 0.9375f;
  return t -= 2.625f / d, n * t * t + 0.984375f;
}

// The "in" form of a curve, from its shape f on 0..1.
template <class F>
float InOut(float t, F in) {
  // With a square shape, t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
  return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2;
}

}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.f, 1.f);
  auto power = [](float p) { return [p](float x) { return std::pow(x, p); }; };
  // The power alone would start at 2^-10 rather than 0, hence the special case.
  auto expo = [](float x) { return x <= 0 ? 0.f : std::pow(2.f, 10 * x - 10); };
  // Negative until x is about 0.63, which makes the pull back before the rise.
  auto back = [](float x) { return (kBack + 1) * x * x * x - kBack * x * x; };
  auto elastic = [](float x) {
    if (x <= 0 || x >= 1) return x;
    return -std::pow(2.f, 10 * x - 10) * std::sin((x * 10 - 10.75f) * (2 * kPi / 3));
  };
  auto bounceIn = [](float x) { return 1 - OutBounce(1 - x); };
  // Runs the shape backwards from the end: a square at t = 0.25 gives 1 - 0.5625 = 0.4375.
  auto out = [t](auto in) { return 1 - in(1 - t); };
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return out(power(2));
    case Ease::InOutQuad:
      return InOut(t, power(2));
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return out(power(3));
    case Ease::InOutCubic:
      return InOut(t, power(3));
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return out(power(4));
    case Ease::InOutQuart:
      return InOut(t, power(4));
    case Ease::InExpo:
      return expo(t);
    case Ease::OutExpo:
      return t >= 1 ? 1 : out(expo);
    case Ease::InOutExpo:
      return t >= 1 ? 1 : InOut(t, expo);
    case Ease::InBack:
      return back(t);
    case Ease::OutBack:
      return out(back);
    case Ease::InOutBack:
      return InOut(t, back);
    case Ease::InElastic:
      return elastic(t);
    case Ease::OutElastic:
      return out(elastic);
    case Ease::InOutElastic:
      return InOut(t, elastic);
    case Ease::InBounce:
      return bounceIn(t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      return InOut(t, bounceIn);
  }
  // Reached only by a value outside the enumerators, which is treated as linear.
  return t;
}

}  // namespace kiln
