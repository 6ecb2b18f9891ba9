/*
 * Both handlers go through ScaleTo, which resolves the weak target on every call, so a target
 * destroyed between press and release is skipped.
 */
#include "hearth/ui/button_do_scale.h"

#include "kiln/core/game_object.h"
#include "kiln/tween/tweens.h"

namespace hearth {

void ButtonDOScale::OnPointerDown(kiln::PointerEventData&) {
  ScaleTo(ScaleMultiple, ButtonDownDuration, ButtonDownEase);
}

void ButtonDOScale::OnPointerUp(kiln::PointerEventData&) {
  ScaleTo(1, ButtonUpDuration, ButtonUpEase);
}

void ButtonDOScale::ScaleTo(float scale, float duration, kiln::Ease ease) {
  kiln::GameObject* target = TargetGameObject.get();
  if (!target) return;
  // Otherwise a quick release would leave the down tween and the up tween both writing the scale.
  kiln::Tweens::Kill(*target->transform());
  kiln::Tweens::Scale(*target->transform(), scale, duration).SetEase(ease);
}

void ButtonDOScale::OnDestroy() {
  if (kiln::GameObject* target = TargetGameObject.get()) kiln::Tweens::Kill(*target->transform());
}

}  // namespace hearth
