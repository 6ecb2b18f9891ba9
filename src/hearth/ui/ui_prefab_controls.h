#pragma once
// Registers the value controls and the canvas scaler for UI prefabs (RegisterUiComponents
// calls it): `Slider` (`fillRect` and `handleRect` as paths, `direction` by name, `minValue`,
// `maxValue`, `wholeNumbers`, then `value` — fields apply in their order, and a value outside
// the range set so far is clamped — and `interactable`), `InputField` (`textComponent` and
// `placeholder` as paths, `text`, `characterLimit`, `contentType` by name, `interactable`,
// `caretColor`, `selectionColor`, `caretBlinkRate`, `caretWidth`) and `CanvasScaler`
// (`uiScaleMode`, `scaleFactor`, `referenceResolution`, `screenMatchMode`,
// `matchWidthOrHeight`). Setting fields runs no value-changed listeners. Main thread only.

#include "kiln/bundle/component_registry.h"

namespace hearth {

void RegisterUiControlComponents(kiln::ComponentRegistry& registry);

}  // namespace hearth
