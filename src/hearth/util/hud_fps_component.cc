/*
 * Feeds the engine's real time since start-up to the monitor in Start and Update, and draws its
 * label from OnGUI.
 */
#include "hearth/util/hud_fps_component.h"

#include "kiln/core/engine.h"

namespace hearth {

void HUDFPSComponent::Start() {
  monitor_.Start(static_cast<float>(engine().time().realtimeSinceStartup()));
}

void HUDFPSComponent::Update() {
  monitor_.Step(static_cast<float>(engine().time().realtimeSinceStartup()));
}

void HUDFPSComponent::OnGUI() {
  monitor_.Draw(engine().gui(), static_cast<float>(engine().screen().height));
}

}  // namespace hearth
