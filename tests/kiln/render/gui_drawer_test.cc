// The GUI pass drawn over the frame: buttons, windows and labels in the font atlas.
#include "kiln/render/gui_drawer.h"

#include <gtest/gtest.h>

#include <functional>

#include "kiln/core/engine.h"
#include "kiln/render/renderer.h"

namespace kiln {
namespace {

// Lets a test supply its GUI as a callback; while draw is empty this component adds nothing to the
// pass.
class Painter final : public Component {
 public:
  std::function<void(Gui&)> draw;
  void OnGUI() override {
    if (draw) draw(engine().gui());
  }
};

class GuiDrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width must agree with the 320 that At uses as its row stride.
    engine.screen() = {320, 200};
    std::string error;
    renderer = Renderer::CreateHeadless(engine, error);
    ASSERT_TRUE(renderer) << "no headless OpenGL ES context: " << error;
    painter = engine.CreateGameObject("gui")->AddComponent<Painter>();
  }
  void TearDown() override {
    // Shut down first, while the renderer still exists; plain member destruction would drop the
    // renderer, declared later, before the engine.
    engine.Shutdown();
    renderer.reset();
  }
  // Runs two frames (the second has every glyph the first asked for) and reads the screen.
  void Draw() {
    engine.Step();
    engine.Step();
    int w = 0, h = 0;
    ASSERT_TRUE(renderer->ReadScreen(pixels, w, h));
  }
  // Top-left based, as the pass counts.
  const std::uint8_t* At(int x, int y) const {
    // Four bytes per pixel with rows packed: At(14, 14) starts at byte (14 * 320 + 14) * 4 =
    // 17976. The pointer is good only until pixels is reallocated.
    return &pixels[(static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 4];
  }
  // The pixels of a region, to compare two drawings.
  std::vector<std::uint8_t> Region(const Rect& r) const {
    std::vector<std::uint8_t> out;
    for (int y = int(r.y); y < int(r.yMax()); ++y)
      for (int x = int(r.x); x < int(r.xMax()); ++x) out.insert(out.end(), At(x, y), At(x, y) + 4);
    return out;
  }
  // Counts pixels by the red channel alone, above 128, so white text counts and pure green or blue
  // would not.
  int Lit(const Rect& r) const {
    int n = 0;
    for (int y = int(r.y); y < int(r.yMax()); ++y)
      for (int x = int(r.x); x < int(r.xMax()); ++x) n += At(x, y)[0] > 128;
    return n;
  }

  Engine engine{{.logToStderr = false}};
  std::unique_ptr<Renderer> renderer;
  Painter* painter = nullptr;
  std::vector<std::uint8_t> pixels;
};

TEST_F(GuiDrawerTest, ButtonsWindowsAndLabelsAppearWhereTheyWereDrawn) {
  painter->draw = [](Gui& gui) {
    gui.Button({10, 10, 100, 40}, "Go", {.background = Color{1, 0, 0, 1}});
    gui.Window(0, {150, 60, 160, 120}, "Title", [&] {
      // Positions inside a window start from its corner: 150 + 10 and 60 + 40 put this label at
      // (160, 100), the region counted below.
      gui.Label({10, 40, 140, 30}, "Hello", {.fontSize = 24});
    });
  };
  Draw();
  const std::uint8_t* button = At(14, 14);
  EXPECT_GT(button[0], 200);
  EXPECT_LT(button[1], 60);
  EXPECT_EQ(At(5, 5)[0], 0) << "nothing outside the items";
  const std::uint8_t* windowBody = At(300, 170);
  EXPECT_GT(windowBody[0] + windowBody[1] + windowBody[2], 0) << "the window has a background";
  EXPECT_GT(Lit({160, 100, 140, 30}), 20) << "the label's white text";
  EXPECT_EQ(Lit({10, 120, 120, 60}), 0);
}

TEST_F(GuiDrawerTest, ChineseTextIsDrawnFromTheAtlasNotAsTheFallbackGlyph) {
  painter->draw = [](Gui& gui) {
    gui.Label({10, 10, 60, 40}, "错", {.fontSize = 30});
    gui.Label({110, 10, 60, 40}, "误", {.fontSize = 30});
    gui.Label({210, 10, 60, 40}, "\xEF\xBF\xBD", {.fontSize = 30});  // never in the atlas
  };
  Draw();
  // Equal region sizes make the three buffers comparable byte by byte; had both characters fallen
  // back to the same glyph, all three would match.
  const auto first = Region({10, 10, 60, 40}), second = Region({110, 10, 60, 40}),
             fallback = Region({210, 10, 60, 40});
  EXPECT_GT(Lit({10, 10, 60, 40}), 30);
  EXPECT_NE(first, second);
  EXPECT_NE(first, fallback);
}

}  // namespace
}  // namespace kiln
