/*
 * Each handler writes an absolute scale before notifying, so repeated downs do not add up and the
 * notifier runs after the change.
 */
#include "hearth/ui/click_animation.h"

#include "kiln/core/transform.h"

namespace hearth {

void ClickAnimation::OnPointerDown(kiln::PointerEventData&) {
  transform()->SetLocalScale({1.1f, 1.1f, 1.1f});
  if (notifier_) notifier_->Notify(kDown, gameObject());
}

void ClickAnimation::OnPointerUp(kiln::PointerEventData&) {
  transform()->SetLocalScale(kiln::Vector3::one());
  if (notifier_) notifier_->Notify(kUp, gameObject());
}

}  // namespace hearth
