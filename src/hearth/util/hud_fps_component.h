#pragma once
// The stand-alone frame-rate monitor as a scene component: half-second intervals, averaging
// on, its label drawn in every GUI pass. Main thread only.

#include "hearth/util/fps.h"
#include "kiln/core/component.h"

namespace hearth {

class HUDFPSComponent : public kiln::Component {
 public:
  const HUDFPS& monitor() const { return monitor_; }

 protected:
  void Start() override;
  void Update() override;
  void OnGUI() override;

 private:
  HUDFPS monitor_;
};

// Draws the monitors' labels into the engine's GUI pass.
class EngineGuiPainter final : public GuiPainter {
 public:
  explicit EngineGuiPainter(kiln::Engine& engine) : engine_(engine) {}
  void Label(const GuiRect& rect, std::string_view text, const GuiStyle& style) override;

 private:
  kiln::Engine& engine_;
};

}  // namespace hearth
