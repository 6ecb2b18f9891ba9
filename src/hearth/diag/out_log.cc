#include "hearth/diag/out_log.h"

#include <algorithm>

#include "hearth/diag/log_manager.h"
#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct OutLogState {
  bool isNotPrintAndRecord = false;
  std::deque<std::string> mLines;
  std::string strBuild;
};

OutLogState& State() {
  return Runtime::Current().State<OutLogState>();
}

}  // namespace

void OutLog::Bind(std::shared_ptr<DiagScripts> scripts, ClickUiNames clickUiNames) {
  scripts_ = std::move(scripts);
  clickUiNames_ = std::move(clickUiNames);
}

const std::deque<std::string>& OutLog::mLines() {
  return State().mLines;
}

bool OutLog::isNotPrintAndRecord() {
  return State().isNotPrintAndRecord;
}

void OutLog::Start() {
  State().isNotPrintAndRecord = false;
  State().strBuild.reserve(512);
  capture_ = engine().log().OnMessage([this](std::string_view text, std::string_view stack,
                                             kiln::LogType type) { HandleLog(text, stack, type); });
}

void OutLog::HandleLog(std::string_view logString, std::string_view stackTrace,
                       kiln::LogType type) {
  if (State().isNotPrintAndRecord) return;
  if (type != kiln::LogType::Error && type != kiln::LogType::Exception) return;
  Log({logString, "\n", stackTrace});
}

void OutLog::Log(const std::vector<std::string_view>& objs) {
  OutLogState& s = State();
  s.strBuild.clear();
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (i) s.strBuild += ", ";
    s.strBuild += objs[i];
  }
  if (s.mLines.size() > kMaxLines - 1) s.mLines.pop_front();
  s.mLines.push_back(s.strBuild);
}

kiln::Rect OutLog::WindowRect(int screenWidth, int screenHeight) {
  const float w = static_cast<float>(screenWidth / 10) * 9.5f;
  return {(static_cast<float>(screenWidth) - w) * 0.5f, static_cast<float>(screenHeight / 10), w,
          static_cast<float>(screenHeight / 10) * 8};
}

void OutLog::Update() {
  if (!scripts_ || !scripts_->isLoad()) return;
  if (engine().input().touchCount() > 3) {
    try {
      scripts_->DoString(std::string(kGmChunk), "chunk");
    } catch (const std::exception& e) {
      engine().log().Exception(e.what());
    }
  }
  ClickLevelReport();
}

void OutLog::ClickLevelReport() {
  const kiln::Input& input = engine().input();
  if (!isOpenUiClickLevel || input.touchCount() == 0) return;
  const kiln::Touch& first = input.GetTouch(0);
  if (first.phase != kiln::TouchPhase::Began) return;
  std::optional<std::vector<std::string>> names;
  if (clickUiNames_) names = clickUiNames_(first.position);
  std::string text = "ui click level count: " + std::to_string(names ? names->size() : 0);
  if (names)
    for (std::size_t i = 0; i < names->size(); ++i)
      text += "\n" + std::to_string(i) + " : " + (*names)[i];
  engine().log().Info(text);
  Platform().clipboard->Set(text);
}

void OutLog::OnGUI() {
  kiln::Gui& gui = engine().gui();
  if (!State().mLines.empty() && gui.Button({270, 1, btn1W, btn1H}, "有  错",
                                            {.fontSize = fontSize,
                                             .textColor = {1, 1, 1, 1},
                                             .background = kiln::Color{0.8f, 0, 0, 1}}))
    ToggleWindow();
  if (!WindowSwitch) return;
  const kiln::Screen& screen = engine().screen();
  if (windowRect.width == 0) windowRect = WindowRect(screen.width, screen.height);
  windowRect = gui.Window(0, windowRect, "错误窗口", [this] { DrawWindow(); });
}

void OutLog::DrawWindow() {
  kiln::Gui& gui = engine().gui();
  const kiln::GuiStyle white{.fontSize = fontSize, .textColor = {1, 1, 1, 1}};
  constexpr float kMargin = 6, kScrollBar = 16;
  const float width = windowRect.width - 2 * kMargin;
  const float listTop = btn1H;
  const float buttonsTop = windowRect.height - btn1H - kMargin;
  const kiln::Rect list{kMargin, listTop, width, std::max(0.0f, buttonsTop - kMargin - listTop)};

  std::vector<std::string_view> texts;
  if (state) {
    texts.push_back("Error");
    for (const std::string& entry : State().mLines) texts.push_back(entry);
  } else {
    texts.push_back("Log");
    const auto& lines = LogManager::getInstance().list;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) texts.push_back(*it);
  }
  const float textWidth = width - kScrollBar;
  std::vector<float> heights;
  float contentHeight = 0;
  for (std::string_view text : texts) {
    heights.push_back(gui.TextSize(text, white, textWidth).y + 4);
    contentHeight += heights.back();
  }
  pos = gui.BeginScrollView(list, pos, {0, 0, textWidth, contentHeight});
  float y = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    gui.Label({0, y, textWidth, heights[i]}, texts[i], white);
    y += heights[i];
  }
  gui.EndScrollView();

  const float buttonWidth = (width - 2 * kMargin) / 3;
  const kiln::GuiStyle buttons{.fontSize = fontSize};
  auto at = [&](int i) {
    return kiln::Rect{kMargin + static_cast<float>(i) * (buttonWidth + kMargin), buttonsTop,
                      buttonWidth, btn1H};
  };
  if (gui.Button(at(0), "Clean", buttons)) Clean();
  if (gui.Button(at(1), "ShowLog", buttons)) ShowLog();
  if (gui.Button(at(2), "Close", buttons)) Close();
}

void OutLog::Clean() {
  State().mLines.clear();
}

void OutLog::DestroyOutLog() {
  OutLogState& s = State();
  s.mLines.clear();
  s.strBuild.clear();
  s.isNotPrintAndRecord = true;
  capture_.Reset();
  engine().Destroy(this);
}

void OutLog::OnDestroy() {
  capture_.Reset();
}

}  // namespace hearth
