#include "hearth/diag/out_log.h"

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
  OutLogState& s = State();
  kiln::Gui& gui = engine().gui();
  if (!s.mLines.empty())
    gui.Label({270, 1, btn1W, btn1H}, "有  错", {.fontSize = fontSize, .textColor = {1, 0, 0, 1}});
  if (!WindowSwitch) return;
  const kiln::Screen& screen = engine().screen();
  if (windowRect.width == 0) windowRect = WindowRect(screen.width, screen.height);
  const kiln::GuiLabelStyle white{.fontSize = fontSize, .textColor = {1, 1, 1, 1}};
  gui.Label(windowRect, "错误窗口", white);
  kiln::Rect line{windowRect.x, windowRect.y + btn1H, windowRect.width,
                  static_cast<float>(fontSize) * 1.5f};
  auto put = [&](std::string_view text) {
    gui.Label(line, text, white);
    line.y += line.height;
  };
  if (state) {
    put("Error");
    for (const std::string& entry : s.mLines) put(entry);
  } else {
    put("Log");
    const auto& lines = LogManager::getInstance().list;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) put(*it);
  }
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
