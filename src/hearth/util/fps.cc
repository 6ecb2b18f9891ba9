/*
 * Counts frames until the interval's deadline has passed, then turns the count into a rate and,
 * when averaging is on, stores it in a ring buffer whose filled slots are averaged. Start sizes
 * that ring.
 */
#include "hearth/util/fps.h"

#include <algorithm>
#include <cmath>

#include "hearth/util/fixed_format.h"

namespace hearth {
namespace {
constexpr float kAverageSpan = 10;  // seconds
constexpr std::int32_t kMaxSlots = 100000;
}  // namespace

void FrameRateMonitor::Start(float now) {
  timePassed = now + f_UpdateInterval;
  // At least one slot, so that averaging never divides by zero (intervals above ten seconds
  // or not positive would give none).
  const float slots = f_UpdateInterval > 0 ? std::floor(kAverageSpan / f_UpdateInterval) : 1;
  // An interval of 0.5 gives 20 slots.
  arrLen = static_cast<std::int32_t>(std::clamp(slots, 1.0f, static_cast<float>(kMaxSlots)));
  fpsArr.assign(static_cast<std::size_t>(arrLen), -1.0f);
  guiSty = kiln::GuiStyle{.fontSize = 36, .textColor = {1, 0, 0, 1}, .bold = true};
}

void FrameRateMonitor::Step(float now) {
  ++m_FrameCount;
  if (now <= timePassed) return;
  // The deadline minus the interval is the interval's start, so a late frame counts in full: 50
  // frames, interval 1, deadline 10 and now 10.25 give 50 / 1.25 = 40.
  fps = static_cast<float>(m_FrameCount) / (now - timePassed + f_UpdateInterval);
  m_FrameCount = 0;
  timePassed = now + f_UpdateInterval;
  if (!isCalcAve || fpsArr.empty()) return;
  // Starting from -1, the first rate lands in slot 0; a full ring overwrites its oldest.
  ind = (ind + 1) % static_cast<std::int32_t>(fpsArr.size());
  fpsArr[static_cast<std::size_t>(ind)] = fps;
  float sum = 0;
  int filled = 0;
  for (float v : fpsArr) {
    if (v == -1.0f) continue;
    sum += v;
    ++filled;
  }
  aveFPS = sum / static_cast<float>(filled);
}

std::string FrameRateMonitor::LabelText() const {
  return "FPS:" + FormatFixed(fps, 1) + " , " + FormatFixed(aveFPS, 1);
}

kiln::Rect FrameRateMonitor::LabelRect(float screenHeight) {
  return kiln::Rect{0, screenHeight - 50, 200, 50};
}

void FrameRateMonitor::DrawLabel(kiln::Gui& gui, float screenHeight) const {
  gui.Label(LabelRect(screenHeight), LabelText(), guiSty);
}

}  // namespace hearth
