// The on-screen console, its log page and the stopwatches.
#include <gmock/gmock.h>

#include "hearth/config/env_config.h"
#include "hearth/diag/debug_util.h"
#include "hearth/diag/diag_fixture.h"
#include "hearth/diag/log_manager.h"
#include "hearth/diag/out_log.h"

namespace hearth::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingScripts final : public DiagScripts {
 public:
  bool isLoad() const override { return ready; }
  void DoString(const std::string& chunk, const std::string&) override { chunks.push_back(chunk); }
  void CallFunction(const std::string& name, const std::string& arg) override {
    calls.push_back(name + "(" + arg + ")");
  }
  bool ready = true;
  std::vector<std::string> chunks;
  std::vector<std::string> calls;
};

class OutLogTest : public DiagTest {
 protected:
  OutLogTest() {
    console = engine.CreateGameObject("Boot")->AddComponent<OutLog>();
    console->Bind(scripts);
    Frame();  // first run: the capture starts
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& label : engine.gui().labels()) out.push_back(label.text);
    return out;
  }
  const kiln::GuiItem* Find(kiln::GuiItemKind kind, std::string_view text) {
    return engine.gui().Find(kind, text);
  }
  // A finger down and up on the item's centre (touches count from the bottom-left corner).
  void Tap(kiln::GuiItem item) {
    const kiln::Vector2 c = item.rect.center();
    input.BeginTouch(9, {c.x, static_cast<float>(engine.screen().height) - c.y});
    Frame();
    input.EndTouch(9);
    Frame();
  }
  OutLog* console;
  std::shared_ptr<RecordingScripts> scripts = std::make_shared<RecordingScripts>();
};

TEST_F(OutLogTest, CapturesErrorsAndExceptionsOnlyAndKeepsThe201Newest) {
  engine.log().Warning("w");
  engine.log().Info("i");
  EXPECT_THAT(OutLog::mLines(), IsEmpty());
  engine.log().Exception("boom", "at A");
  EXPECT_THAT(OutLog::mLines(), ElementsAre("boom, \n, at A"));
  for (int i = 0; i < 250; ++i) engine.log().Error("e" + std::to_string(i));
  ASSERT_EQ(OutLog::mLines().size(), 201u);
  EXPECT_EQ(OutLog::mLines().front(), "e49, \n, ");
  EXPECT_EQ(OutLog::mLines().back(), "e249, \n, ");
}

TEST_F(OutLogTest, TheButtonOpensTheWindowAndItsButtonsWorkByTouch) {
  Frame();
  EXPECT_THAT(engine.gui().items(), IsEmpty());
  engine.log().Error("bad");
  Frame();
  const kiln::GuiItem* toggle = Find(kiln::GuiItemKind::Button, "有  错");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->rect, (kiln::Rect{270, 1, 120, 40}));
  EXPECT_THAT(texts(), IsEmpty());

  Tap(*toggle);
  EXPECT_TRUE(console->WindowSwitch);
  Frame();
  const kiln::GuiItem* window = Find(kiln::GuiItemKind::Window, "错误窗口");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowId, 0);
  EXPECT_EQ(window->rect, OutLog::WindowRect(engine.screen().width, engine.screen().height));
  EXPECT_THAT(texts(), ElementsAre("Error", "bad, \n, "));
  for (const kiln::GuiLabel& label : engine.gui().labels()) {
    EXPECT_EQ(label.style.fontSize, 26);
    EXPECT_EQ(label.style.textColor, (kiln::Color{1, 1, 1, 1}));
  }
  const kiln::GuiItem* list = Find(kiln::GuiItemKind::ScrollView, "");
  ASSERT_NE(list, nullptr);
  for (const char* name : {"Clean", "ShowLog", "Close"}) {
    const kiln::GuiItem* button = Find(kiln::GuiItemKind::Button, name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->windowId, 0);
    EXPECT_EQ(button->rect.height, 40);
    EXPECT_GE(button->rect.y, list->rect.yMax()) << name << " is below the list";
  }

  LogManager::getInstance().showLog("one");
  LogManager::getInstance().showLog("two");
  Tap(*Find(kiln::GuiItemKind::Button, "ShowLog"));
  EXPECT_FALSE(console->state);
  Frame();
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[0], "Log");
  EXPECT_TRUE(texts()[1].starts_with("two Time: "));  // newest first

  Tap(*Find(kiln::GuiItemKind::Button, "Clean"));
  EXPECT_THAT(OutLog::mLines(), IsEmpty());
  Frame();
  EXPECT_EQ(Find(kiln::GuiItemKind::Button, "有  错"), nullptr);
  Tap(*Find(kiln::GuiItemKind::Button, "Close"));
  EXPECT_FALSE(console->WindowSwitch);
  Frame();
  EXPECT_THAT(engine.gui().items(), IsEmpty());
}

TEST_F(OutLogTest, TheWindowKeepsThePositionItIsDraggedToAndItsListScrolls) {
  for (int i = 0; i < 60; ++i) engine.log().Error("line " + std::to_string(i));
  console->ToggleWindow();
  Frame();
  const kiln::Rect before = console->windowRect;
  // Drag by the title bar: 50 right and 30 down on the screen.
  const float h = static_cast<float>(engine.screen().height);
  const kiln::Vector2 grab{before.x + 200, before.y + 8};
  input.BeginTouch(0, {grab.x, h - grab.y});
  Frame();
  input.MoveTouch(0, {grab.x + 50, h - grab.y - 30});
  Frame();
  input.EndTouch(0);
  Frame();
  Frame();
  EXPECT_EQ(console->windowRect,
            (kiln::Rect{before.x + 50, before.y + 30, before.width, before.height}));
  EXPECT_EQ(Find(kiln::GuiItemKind::Window, "错误窗口")->rect, console->windowRect);
  EXPECT_EQ(console->pos, (kiln::Vector2{0, 0}));

  const float firstY = engine.gui().labels().at(1).rect.y;
  console->pos = {0, 120};
  Frame();
  Frame();
  EXPECT_EQ(console->pos, (kiln::Vector2{0, 120}));
  EXPECT_FLOAT_EQ(engine.gui().labels().at(1).rect.y, firstY - 120);
}

TEST_F(OutLogTest, WindowRectFollowsTheScreen) {
  const kiln::Rect r = OutLog::WindowRect(1280, 725);
  EXPECT_FLOAT_EQ(r.width, 128 * 9.5f);
  EXPECT_FLOAT_EQ(r.x, (1280 - 128 * 9.5f) * 0.5f);
  EXPECT_FLOAT_EQ(r.y, 72);
  EXPECT_FLOAT_EQ(r.height, 576);
}

TEST_F(OutLogTest, FourFingersRunTheGmWindowChunkOnEveryFrameTheyAreHeld) {
  for (int f = 0; f < 3; ++f) input.BeginTouch(f, {10.0f * f, 10});
  Frame();
  EXPECT_THAT(scripts->chunks, IsEmpty());
  input.BeginTouch(3, {40, 10});
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(scripts->chunks.size(), 3u);
  EXPECT_EQ(scripts->chunks[0], "GOpenWindow(\"GMWindow\")");
  input.EndTouch(3);
  Frame();  // the lifted finger still counts in the frame it ends
  Frame();
  EXPECT_EQ(scripts->chunks.size(), 4u);
  scripts->ready = false;  // nothing before the scripts are ready
  input.BeginTouch(4, {50, 10});
  Frame();
  EXPECT_EQ(scripts->chunks.size(), 4u);
}

TEST_F(OutLogTest, TheClickLevelReportLogsAndCopiesTheNamesUnderANewTouch) {
  console->Bind(scripts, [](const kiln::Vector2&) {
    return std::optional<std::vector<std::string>>({"Button", "Panel"});
  });
  input.BeginTouch(0, {5, 5});
  Frame();
  EXPECT_THAT(lines, IsEmpty());  // the report is off
  input.EndTouch(0);
  Frame();
  console->SwitchUiClickLevel();
  input.BeginTouch(1, {5, 5});
  Frame();
  const std::string report = "ui click level count: 2\n0 : Button\n1 : Panel";
  EXPECT_THAT(lines, ElementsAre("I " + report));
  EXPECT_EQ(Platform().clipboard->Get(), report);
  Frame();  // held, not new: no second report
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(OutLogTest, DestroyOutLogEmptiesTheListAndStopsTheCapture) {
  engine.log().Error("x");
  console->DestroyOutLog();
  Frame();
  EXPECT_THAT(OutLog::mLines(), IsEmpty());
  EXPECT_TRUE(OutLog::isNotPrintAndRecord());
  engine.log().Error("y");
  EXPECT_THAT(OutLog::mLines(), IsEmpty());
  EXPECT_EQ(engine.Find("Boot")->GetComponent<OutLog>(), nullptr);
}

TEST_F(DiagTest, LogManagerKeepsTheHundredNewestLinesWithTheirTime) {
  clock.Advance(2.5);
  Frame(0);
  for (int i = 0; i < 105; ++i) LogManager::getInstance().showLog("l" + std::to_string(i));
  const auto& list = LogManager::getInstance().list;
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().substr(0, 9), "l5 Time: ");
  EXPECT_EQ(list.back(), "l104 Time: " + std::string(list.back().substr(11)));
}

class DebugUtilTest : public DiagTest {
 protected:
  DebugUtilTest() {
    config->isDebug = true;
    EnvConfig::SetInstance(config);
  }
  ~DebugUtilTest() override { EnvConfig::SetInstance(nullptr); }
  std::shared_ptr<EnvConfig> config = std::make_shared<EnvConfig>();
};

TEST_F(DebugUtilTest, StopWarnsOnlyPastTheThreshold) {
  EXPECT_EQ(DebugUtil::Stop("never"), 0);
  EXPECT_THAT(lines, IsEmpty());
  DebugUtil::Start("load");
  clock.Advance(0.030);
  EXPECT_EQ(DebugUtil::Stop("load", 0, "info"), 30);
  EXPECT_THAT(lines, IsEmpty());
  DebugUtil::Start("load");
  clock.Advance(0.031);
  EXPECT_EQ(DebugUtil::Stop("load", 0, "info"), 31);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "W load耗时:31毫秒。info0");
  EXPECT_EQ(DebugUtil::Stop("load"), 0);  // removed once stopped

  DebugUtil::SetThreshold(100);
  DebugUtil::Start("x");
  clock.Advance(0.050);
  EXPECT_EQ(DebugUtil::Stop("x"), 50);
  DebugUtil::Start("x");
  clock.Advance(0.050);
  EXPECT_EQ(DebugUtil::Stop("x", 40), 50);  // an explicit threshold wins
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(DebugUtilTest, NothingIsMeasuredWhileTheSwitchIsOff) {
  config->isDebug = false;
  DebugUtil::Start("k");
  clock.Advance(1);
  config->isDebug = true;
  EXPECT_EQ(DebugUtil::Stop("k"), 0);
  EXPECT_THAT(lines, IsEmpty());
}

}  // namespace
}  // namespace hearth::testing
