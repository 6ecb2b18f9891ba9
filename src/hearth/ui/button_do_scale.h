#pragma once
// Presses that swell a target: pointer down stops every tween of the target's transform and
// tweens its scale to `ScaleMultiple` over `ButtonDownDuration` along `ButtonDownEase`; pointer
// up stops them and tweens back to 1 over `ButtonUpDuration` along `ButtonUpEase`. Without a
// target nothing happens; when the component goes, the target's tweens stop. Main thread only.

#include "kiln/core/component.h"
#include "kiln/core/weak.h"
#include "kiln/tween/ease.h"
#include "kiln/ui/event_handlers.h"

namespace hearth {

class ButtonDOScale : public kiln::Component,
                      public kiln::IPointerDownHandler,
                      public kiln::IPointerUpHandler {
 public:
  kiln::Weak<kiln::GameObject> TargetGameObject;
  float ScaleMultiple = 1.1f;
  float ButtonDownDuration = 0.1f;
  float ButtonUpDuration = 0.1f;
  kiln::Ease ButtonDownEase = kiln::Ease::OutQuad;
  kiln::Ease ButtonUpEase = kiln::Ease::OutQuad;

  void OnPointerDown(kiln::PointerEventData& data) override;
  void OnPointerUp(kiln::PointerEventData& data) override;

 protected:
  void OnDestroy() override;

 private:
  void ScaleTo(float scale, float duration, kiln::Ease ease);
};

}  // namespace hearth
