#pragma once
// How large a root canvas's units are on the screen. `ConstantPixelSize`: `scaleFactor`
// screen pixels per unit. `ScaleWithScreenSize`: units scale with the screen against a
// `referenceResolution` — `MatchWidthOrHeight` blends the width and height ratios
// logarithmically by `matchWidthOrHeight` (0: width, 1: height), `Expand` takes the smaller
// ratio (the reference area always fits inside the canvas) and `Shrink` the larger (the canvas
// always fits inside the reference area). The scaler sits on the canvas's object and sets the
// canvas's `scaleFactor` when enabled and whenever the screen (or its camera's target) or its
// settings change; the canvas is then `screen / scaleFactor` units large and scaled up by the
// factor, in overlay and camera modes alike. Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/math.h"

namespace kiln {

class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
  static constexpr std::pair<const char*, ScaleMode> kScaleModeNames[] = {
      {"ConstantPixelSize", ScaleMode::ConstantPixelSize},
      {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize}};
  static constexpr std::pair<const char*, ScreenMatchMode> kScreenMatchModeNames[] = {
      {"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
      {"Expand", ScreenMatchMode::Expand},
      {"Shrink", ScreenMatchMode::Shrink}};

  ScaleMode uiScaleMode() const { return mode_; }
  void SetUiScaleMode(ScaleMode m) { mode_ = m; }
  // Used by ConstantPixelSize; at least a tiny positive value.
  float scaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float f);
  Vector2 referenceResolution() const { return reference_; }
  void SetReferenceResolution(Vector2 r) { reference_ = r; }
  ScreenMatchMode screenMatchMode() const { return match_; }
  void SetScreenMatchMode(ScreenMatchMode m) { match_ = m; }
  float matchWidthOrHeight() const { return matchWidthOrHeight_; }
  void SetMatchWidthOrHeight(float m) { matchWidthOrHeight_ = math::Clamp01(m); }

  // The factor for a screen of `size` pixels.
  [[nodiscard]] float ScaleFor(Vector2 size) const;
  // Sets the canvas's factor now (Update does it when something changed).
  void Handle();

 protected:
  void OnEnable() override { Handle(); }
  void OnDisable() override;
  void Update() override { Handle(); }

 private:
  ScaleMode mode_ = ScaleMode::ConstantPixelSize;
  float scaleFactor_ = 1;
  Vector2 reference_{800, 600};
  ScreenMatchMode match_ = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight_ = 0;
};

}  // namespace kiln
