// The GUI pass: what a touch does to buttons and windows, where items inside windows and
// scroll views land on the screen, and the font atlas growing by the characters drawn.
#include "kiln/core/gui.h"

#include <filesystem>
#include <functional>

#include "engine_fixture.h"

namespace kiln::testing {
namespace {

// Forwards OnGUI to a function that the test can swap between frames; an empty one draws nothing.
class Painter final : public Component {
 public:
  std::function<void(Gui&)> draw;
  void OnGUI() override {
    if (draw) draw(engine().gui());
  }
};

class GuiTest : public EngineTest {
 protected:
  // The height of 300 is the one At subtracts from, so the two must change together.
  GuiTest() {
    engine_.screen() = {400, 300};
    painter_ = engine_.CreateGameObject("gui")->AddComponent<Painter>();
  }
  // Touch positions count from the bottom-left corner, the pass from the top-left.
  Vector2 At(float x, float y) const { return {x, 300 - y}; }
  // At(50, 30) gives (50, 270), which is 30 below the top edge.
  Gui& gui() { return engine_.gui(); }
  Painter* painter_;
};

// Runs press, move and lift in separate frames and counts clicks by adding up what Button returns.
TEST_F(GuiTest, AButtonClicksWhenATouchBeginsAndEndsOnIt) {
  int a = 0, b = 0;
  painter_->draw = [&](Gui& g) {
    a += g.Button({10, 10, 100, 40}, "A");
    b += g.Button({10, 100, 100, 40}, "B");
  };
  // Positions are measured from the top-left like the button rectangles; a and b are the clicks
  // expected on each button.
  struct Case {
    const char* name;
    Vector2 down, up;
    int a, b;
  };
  const Case cases[] = {
      {"on A", {50, 30}, {60, 35}, 1, 0},
      {"on B", {50, 120}, {50, 120}, 0, 1},
      {"pressed on A, lifted on B", {50, 30}, {50, 120}, 0, 0},
      {"beside both", {300, 200}, {300, 200}, 0, 0},
  };
  Frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a = b = 0;
    input_.BeginTouch(0, At(c.down.x, c.down.y));
    Frame();
    EXPECT_EQ(a + b, 0) << "nothing before the finger lifts";
    input_.MoveTouch(0, At(c.up.x, c.up.y));
    Frame();
    input_.EndTouch(0);
    Frame();
    // One more frame after the lift would expose a click that is reported twice.
    Frame();
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

// The rectangle returned by Window is passed in again on the next frame, so the caller's variable
// carries the position.
TEST_F(GuiTest, WindowsKeepTheirDragAndTheCallersNewRectangleWins) {
  Rect rect{50, 50, 200, 150};
  Rect label;
  painter_->draw = [&](Gui& g) {
    rect = g.Window(3, rect, "W", [&] { g.Label({10, 40, 100, 20}, "in"); });
    // Looked up inside the pass, after Window has run its contents, so the label is already
    // recorded.
    label = g.Find(GuiItemKind::Label, "in")->rect;
  };
  Frame();
  EXPECT_EQ(rect, (Rect{50, 50, 200, 150}));
  // The label's own (10, 40) is added to the window's corner (50, 50).
  EXPECT_EQ(label, (Rect{60, 90, 100, 20})) << "from the window's corner";
  EXPECT_EQ(gui().Find(GuiItemKind::Window, "W")->windowId, 3);
  EXPECT_EQ(gui().Find(GuiItemKind::Label, "in")->windowId, 3);

  // Eight units below the window's top edge. The move to (120, 98) is -30 across and +40 down,
  // which takes the corner from (50, 50) to (20, 90).
  input_.BeginTouch(0, At(150, 58));  // the title bar
  Frame();
  input_.MoveTouch(0, At(120, 98));
  Frame();
  input_.EndTouch(0);
  Frame();
  EXPECT_EQ(rect, (Rect{20, 90, 200, 150}));
  Frame();
  EXPECT_EQ(rect, (Rect{20, 90, 200, 150})) << "it stays where it was dragged";
  EXPECT_EQ(label, (Rect{30, 130, 100, 20}));

  // Assigning the variable between frames must override the earlier drag.
  rect = {0, 0, 200, 150};
  Frame();
  EXPECT_EQ(rect, (Rect{0, 0, 200, 150}));
}

TEST_F(GuiTest, ScrollViewsShowTheirContentFromTheScrollPosition) {
  Vector2 scroll{0, 0};
  painter_->draw = [&](Gui& g) {
    // The position is fed back each frame, so a value the view has limited returns to the caller.
    scroll = g.BeginScrollView({20, 30, 200, 100}, scroll, {0, 0, 180, 1000});
    for (int i = 0; i < 20; ++i)
      g.Label({0, 50.0f * float(i), 180, 50}, "row " + std::to_string(i));
    g.EndScrollView();
    g.Label({0, 200, 50, 20}, "after");
  };
  Frame();
  // Row 2 starts at 100 in the content and the view at 30, which gives 130; the x of 20 is the
  // view's.
  EXPECT_EQ(gui().Find(GuiItemKind::Label, "row 2")->rect, (Rect{20, 130, 180, 50}));
  scroll = {0, 120};
  Frame();
  Frame();
  EXPECT_EQ(scroll, (Vector2{0, 120}));
  // 130 less the scroll of 120. The rectangle is reported unclipped, though it starts above the
  // view's top at 30.
  EXPECT_EQ(gui().Find(GuiItemKind::Label, "row 2")->rect.y, 10);
  EXPECT_EQ(gui().Find(GuiItemKind::Label, "after")->rect, (Rect{0, 200, 50, 20}))
      << "outside the view nothing moves";
  scroll = {0, 5000};  // beyond the content: held at its end
  Frame();
  Frame();
  // The content is 1000 high and the view shows 100, so 900 is the furthest position.
  EXPECT_EQ(scroll.y, 900);
}

TEST_F(GuiTest, NothingStartsUntilSomethingDrawsAndTheAtlasGrowsByNewCharacters) {
  Frame();
  EXPECT_EQ(gui().drawData(), nullptr);
  EXPECT_TRUE(gui().items().empty());
  std::string text = "plain";
  painter_->draw = [&](Gui& g) { g.Label({0, 0, 100, 20}, text); };
  Frame();
  ASSERT_NE(gui().drawData(), nullptr);
  const int first = gui().fontAtlasVersion();
  Frame();
  EXPECT_EQ(gui().fontAtlasVersion(), first) << "Latin text is in the first atlas";
  // These characters are not covered by the first atlas; the frames that follow give it time to be
  // rebuilt before its version is read.
  text = "错误窗口";
  Frame();
  Frame();
  const int grown = gui().fontAtlasVersion();
  Frame();
  EXPECT_EQ(gui().fontAtlasVersion(), grown) << "built once for the new characters";
  // Growth is asserted only where this font is installed; the version must settle either way.
  if (std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")) {
    EXPECT_GT(grown, first);
  }
  // With nothing drawn, the previous frame's output must not linger.
  painter_->draw = nullptr;
  Frame();
  EXPECT_EQ(gui().drawData(), nullptr);
  EXPECT_TRUE(gui().labels().empty());
}

}  // namespace
}  // namespace kiln::testing
