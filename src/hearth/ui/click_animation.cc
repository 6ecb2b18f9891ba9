#include "hearth/ui/click_animation.h"

#include "hearth/runtime/runtime.h"
#include "kiln/core/transform.h"

namespace hearth {

ClickAnimation::Services& ClickAnimation::services() {
  return Runtime::Current().State<Services>();
}

void ClickAnimation::OnPointerDown(kiln::PointerEventData&) {
  transform()->SetLocalScale({1.1f, 1.1f, 1.1f});
  if (const auto& notify = services().notify) notify(kDown, gameObject());
}

void ClickAnimation::OnPointerUp(kiln::PointerEventData&) {
  transform()->SetLocalScale(kiln::Vector3::one());
  if (const auto& notify = services().notify) notify(kUp, gameObject());
}

}  // namespace hearth
