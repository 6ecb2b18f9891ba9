/*
 * Connects the frame-rate monitor to the engine: the component's callbacks feed it real time and
 * the screen height, and the painter converts its label into the engine's own types.
 */
#include "hearth/util/hud_fps_component.h"

#include "kiln/core/engine.h"

namespace hearth {

void EngineGuiPainter::Label(const GuiRect& rect, std::string_view text, const GuiStyle& style) {
  engine_.gui().Label({rect.x, rect.y, rect.width, rect.height}, text,
                      {style.fontSize,
                       {style.textColor.r, style.textColor.g, style.textColor.b, style.textColor.a},
                       style.bold});
}

void HUDFPSComponent::Start() {
  monitor_.Start(static_cast<float>(engine().time().realtimeSinceStartup()));
}

void HUDFPSComponent::Update() {
  monitor_.Step(static_cast<float>(engine().time().realtimeSinceStartup()));
}

void HUDFPSComponent::OnGUI() {
  // The painter only holds a reference to the engine, so one per pass is cheap.
  EngineGuiPainter painter(engine());
  monitor_.Draw(painter, static_cast<float>(engine().screen().height));
}

}  // namespace hearth
