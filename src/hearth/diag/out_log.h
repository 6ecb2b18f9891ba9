#pragma once
// The on-screen error console of debug builds, a component on the boot object. Once it first
// runs it captures every error and exception log entry (message, line break and stack trace,
// joined by ", ") into a list of the 201 newest. Its GUI pass shows a red "有  错" button when
// anything was captured and, when switched on, a window "错误窗口" listing the entries, or the
// LogManager lines newest first, with the buttons "Clean", "ShowLog" and "Close". Every frame
// once the scripts are ready, more than three touches run the scripts' GM window chunk; the
// click-level report (when switched on) logs the UI objects under a new touch and copies the
// text to the clipboard.
//
// The captured list and the capture switch are per runtime and outlive the component.
// Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/diag/diag_scripts.h"
#include "kiln/core/component.h"
#include "kiln/core/log.h"
#include "kiln/core/math.h"

namespace hearth {

class OutLog final : public kiln::Component {
 public:
  static constexpr std::size_t kMaxLines = 201;
  static constexpr std::string_view kGmChunk = "GOpenWindow(\"GMWindow\")";

  // The names of the UI objects under a screen point, topmost first; none when nothing there.
  using ClickUiNames =
      std::function<std::optional<std::vector<std::string>>(const kiln::Vector2& screenPoint)>;

  // What the console calls outside itself; any may be empty.
  void Bind(std::shared_ptr<DiagScripts> scripts, ClickUiNames clickUiNames = {});

  void Start() override;
  void Update() override;
  void OnGUI() override;
  void OnDestroy() override;

  void HandleLog(std::string_view logString, std::string_view stackTrace, kiln::LogType type);
  // Joins the texts with ", " and appends them, dropping the oldest beyond the cap.
  static void Log(const std::vector<std::string_view>& objs);
  // The captured entries, oldest first.
  static const std::deque<std::string>& mLines();
  static bool isNotPrintAndRecord();

  // Empties the list, stops the capture and destroys the component.
  void DestroyOutLog();
  void SwitchUiClickLevel() { isOpenUiClickLevel = !isOpenUiClickLevel; }

  // The window's buttons.
  void ToggleWindow() { WindowSwitch = !WindowSwitch; }
  void Clean();
  void ShowLog() { state = !state; }
  void Close() { WindowSwitch = false; }

  // The window's rectangle on a screen of that many pixels.
  static kiln::Rect WindowRect(int screenWidth, int screenHeight);

  bool WindowSwitch = false;
  kiln::Rect windowRect{};
  kiln::Vector2 pos{0, 0};
  float btn1W = 120, btn1H = 40;
  int fontSize = 26;
  bool state = true;
  bool isOpenUiClickLevel = false;

 private:
  void ClickLevelReport();
  void DrawWindow();

  std::shared_ptr<DiagScripts> scripts_;
  ClickUiNames clickUiNames_;
  kiln::Log::Subscription capture_;
};

}  // namespace hearth
