#pragma once
// The frame-rate monitor: frames per second over fixed intervals of real time, an optional
// running average over the last ten seconds of intervals, and a label with both figures.
// `FPS` is the asset registry's monitor (drawn only when asked); `HUDFPS` is the stand-alone
// form for scenes (half-second intervals, averaging on, always drawn). Time is passed in as
// real seconds since start-up, so the monitor needs no clock.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "kiln/core/gui.h"

namespace hearth {

class FrameRateMonitor {
 public:
  bool isCalcAve = false;
  float fps = 0;               // frames per second of the last finished interval
  float f_UpdateInterval = 1;  // seconds
  float timePassed = 0;        // end of the current interval
  std::int32_t m_FrameCount = 0;
  std::int32_t ind = -1;  // last written slot of fpsArr
  std::int32_t arrLen = 0;
  std::vector<float> fpsArr;  // -1 marks an empty slot
  float aveFPS = 0;
  kiln::GuiStyle guiSty;

  // Called once before the first Step.
  void Start(float now);
  // Called once per frame.
  void Step(float now);

  // "FPS:<fps> , <aveFPS>" with one decimal each.
  [[nodiscard]] std::string LabelText() const;
  [[nodiscard]] static kiln::Rect LabelRect(float screenHeight);

 protected:
  void DrawLabel(kiln::Gui& gui, float screenHeight) const;
};

class FPS : public FrameRateMonitor {
 public:
  bool isShowGUI = false;

  void Draw(kiln::Gui& gui, float screenHeight) const {
    if (isShowGUI) DrawLabel(gui, screenHeight);
  }
};

class HUDFPS : public FrameRateMonitor {
 public:
  HUDFPS() {
    f_UpdateInterval = 0.5f;
    isCalcAve = true;
  }

  [[nodiscard]] float m_FPS() const { return fps; }
  void Draw(kiln::Gui& gui, float screenHeight) const { DrawLabel(gui, screenHeight); }
};

}  // namespace hearth
