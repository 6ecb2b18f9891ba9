// The UI drawn headless (OpenGL ES on Mesa's llvmpipe), each figure beside a peer in the same
// run:
//  1. a canvas of 1,000 images from one atlas and 2,000 glyphs of one font, batched (draw
//     calls counted by the renderer) beside the same canvas drawn one draw call per element;
//  2. the CPU cost of rebuilding that canvas's quads after one image changed colour, beside
//     the whole batched frame;
//  3. a frame of the update window's layout at 1280 × 720 (full-screen background, logo
//     panel, texts in Chinese and Latin, the progress bar) beside one full-screen textured quad.
// Frames are timed to the GPU's end (glFinish), as the mean of many.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/render/renderer.h"
#include "kiln/ui/canvas_renderer.h"
#include "kiln/ui/default_font.h"
#include "kiln/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls fn runs + 1 times and averages only the last runs calls, so runs must be above zero. A
// counter inside fn also advances on the untimed call.
double MeanMs(int runs, const std::function<void()>& fn) {
  fn();  // warm: uploads, glyphs, shaders
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

// Anchors and pivot all sit at zero, so `at` is the offset from the parent's zero corner and
// `size` the full extent. A child placed at {0, 0} therefore starts at its parent's corner, not
// the canvas's.
kiln::RectTransform* Node(kiln::Engine& engine, kiln::Component* parent, kiln::Vector2 at,
                          kiln::Vector2 size, const char* name = "node") {
  auto* go = engine.CreateGameObject<kiln::RectTransform>(name);
  go->SetLayer(5);
  // The cast relies on the object having been created with a RectTransform just above; the result
  // is used without a null check.
  auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
  rt->SetParent(parent->transform(), false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(at);
  return rt;
}

// Red grows with x and green with y, blue is constant and alpha opaque. Four bytes per pixel make
// 262,144 for a 256 × 256 texture; the integer division tops out at 254 there (255 * 255 / 256).
std::shared_ptr<kiln::Texture2D> Gradient(const char* name, int w, int h) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c : {x * 255 / w, y * 255 / h, 160, 255}) rgba.push_back(std::uint8_t(c));
  return std::make_shared<kiln::Texture2D>(name, w, h, std::move(rgba));
}

struct Scene {
  // Declared before the engine, which keeps a pointer to it: members are destroyed in reverse
  // order, so the clock outlives the engine.
  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  std::unique_ptr<kiln::Renderer> renderer;
  std::unique_ptr<kiln::CanvasRenderer> ui;
  kiln::Canvas* canvas = nullptr;
  std::shared_ptr<kiln::Font> font;

  // Must succeed before the other members are used. On false the callers return without printing
  // figures, and main still exits with 0.
  bool Start() {
    engine.screen() = {1280, 720};
    std::string error;
    renderer = kiln::Renderer::CreateHeadless(engine, error);
    font = kiln::LoadDefaultUiFont(error);
    if (!renderer || !font) {
      std::fprintf(stderr, "no OpenGL ES or no font: %s\n", error.c_str());
      return false;
    }
    ui = std::make_unique<kiln::CanvasRenderer>(*renderer, font);
    auto* go = engine.CreateGameObject<kiln::RectTransform>("Canvas");
    canvas = go->AddComponent<kiln::Canvas>();
    return true;
  }
  // Finish is inside the timed function, so each of the 20 frames includes the wait for its
  // drawing to complete.
  double Frame() {
    return MeanMs(20, [this] {
      renderer->Render();
      renderer->Finish();
    });
  }
  // The engine shuts down while both renderers still exist, then the canvas renderer goes before
  // the renderer it was built on. The default member order would destroy `ui` first and leave the
  // engine for last.
  ~Scene() {
    engine.Shutdown();
    ui.reset();
    renderer.reset();
  }
};

// `rebuildRuns` > 0: only the rebuild, that many times (for a profiler).
void ManyElements(int rebuildRuns = 0) {
  Scene s;
  if (!s.Start()) return;
  auto atlas = Gradient("atlas", 256, 256);
  std::vector<std::shared_ptr<kiln::Sprite>> sprites;
  // Cuts the atlas into 8 × 8 cells of 32 pixels: i = 10 gives the cell at x = 64, y = 32. All
  // sprites share one texture, which is what lets images with different sprites be batched.
  for (int i = 0; i < 64; ++i)
    sprites.push_back(std::make_shared<kiln::Sprite>(
        "s", atlas, kiln::SpriteRect{float(i % 8 * 32), float(i / 8 * 32), 32, 32}, .5f, .5f));
  std::vector<kiln::Image*> images;
  // Forty columns by 25 rows in steps of 32 × 24. The last image starts at (1248, 576), so the
  // grid fits the screen, and the 30 × 22 size leaves a gap between neighbours.
  for (int i = 0; i < 1000; ++i) {
    auto* image = Node(s.engine, s.canvas, {float(i % 40 * 32), float(i / 40 * 24)}, {30, 22})
                      ->gameObject()
                      ->AddComponent<kiln::Image>();
    image->SetSprite(sprites[i % 64]);
    images.push_back(image);
  }
  const std::string line(100, 'x');
  int glyphs = 0;
  // The texts are added after all the images, so atlas and font don't alternate in creation order.
  // Each row starts one letter later than the previous one (row 1 begins with "BCD") and has no
  // spaces, so all 100 characters are visible glyphs.
  for (int i = 0; i < 20; ++i) {
    auto* text = Node(s.engine, s.canvas, {0, float(i * 30)}, {1280, 30})
                     ->gameObject()
                     ->AddComponent<kiln::Text>();
    text->SetFontSize(12);
    std::string t;
    for (int k = 0; k < 100; ++k) t += char('A' + (i + k) % 26);
    text->SetText(t);
    glyphs += 100;
  }
  // Draws the canvas once, so the rebuild-only loop doesn't include the first upload of textures
  // and glyphs.
  s.renderer->Render();
  if (rebuildRuns > 0) {
    for (int i = 0; i < rebuildRuns; ++i) {
      // Green flips between 0 and 1, so each pass sets a colour that differs from the previous
      // one.
      images[500]->SetColor({1, float(i % 2), 1, 1});
      s.ui->Collect(nullptr);
    }
    return;
  }
  const double batched = s.Frame();
  // Read before batching is switched off, so the count belongs to the batched frames.
  const int batchedCalls = s.renderer->drawCalls();
  s.ui->SetBatching(false);
  const double perElement = s.Frame();
  const int perElementCalls = s.renderer->drawCalls();
  // The rebuild below is compared with the batched frame, so it has to run in the same mode.
  s.ui->SetBatching(true);

  int n = 0;
  const double rebuild = MeanMs(200, [&] {
    images[500]->SetColor({1, float(n++ % 2), 1, 1});
    // Only Collect runs here, without Render or Finish, which keeps drawing out of the rebuild
    // figure.
    s.ui->Collect(nullptr);
  });
  std::printf("1,000 images of one atlas + %d glyphs of one font, 1280x720\n", glyphs);
  std::printf("  batched            %3d draw calls  %8.3f ms/frame\n", batchedCalls, batched);
  std::printf("  one per element  %5d draw calls  %8.3f ms/frame\n", perElementCalls, perElement);
  std::printf("  ratio (per element / batched)      %8.2fx\n", perElement / batched);
  std::printf("rebuild after one colour change (CPU, all quads of the canvas)\n");
  std::printf("  rebuild %8.3f ms   whole batched frame %8.3f ms   ratio %.2f\n", rebuild, batched,
              rebuild / batched);
}

void UpdateWindowLayout() {
  Scene s;
  if (!s.Start()) return;
  auto background = Gradient("ui_dl_bg_01", 160, 90);
  // The sprite covers the whole 160 × 90 texture, which is stretched eightfold each way to fill
  // the screen.
  auto sprite =
      std::make_shared<kiln::Sprite>("bg", background, kiln::SpriteRect{0, 0, 160, 90}, .5f, .5f);
  auto* bg =
      Node(s.engine, s.canvas, {0, 0}, {1280, 720})->gameObject()->AddComponent<kiln::Image>();
  bg->SetSprite(sprite);
  auto* logo = Node(s.engine, s.canvas, {40, 552}, {256, 128});
  logo->gameObject()->AddComponent<kiln::Image>()->SetColor({0, 0, 0, .35f});
  // Positions are relative to `parent`: the logo's text at {0, 0} covers its panel, while the
  // others are placed on the canvas.
  auto text = [&](kiln::Component* parent, kiln::Vector2 at, kiln::Vector2 size, int fontSize,
                  const char* value) {
    auto* t = Node(s.engine, parent, at, size)->gameObject()->AddComponent<kiln::Text>();
    t->SetFontSize(fontSize);
    t->SetAlignment(kiln::TextAnchor::MiddleCenter);
    t->SetText(value);
  };
  text(logo, {0, 0}, {256, 128}, 48, "Hearth");
  text(s.canvas, {860, 680}, {400, 30}, 20, "APP: 4.0    RES: 2");
  text(s.canvas, {7, 90}, {1266, 30}, 22, "正在下载资源 3.00KB/6.00KB，速度 8.34KB/s");
  auto* track = Node(s.engine, s.canvas, {7, 60}, {1266, 16});
  track->gameObject()->AddComponent<kiln::Image>()->SetColor({.2f, .2f, .2f, 1});
  // A child of the track, so it moves with it. Its width of 633 is half of 1266, matching the
  // 3.00KB/6.00KB in the text.
  auto* bar =
      Node(s.engine, track->gameObject()->GetComponent<kiln::RectTransform>(), {0, 0}, {633, 16});
  bar->gameObject()->AddComponent<kiln::Image>()->SetColor({1, .8f, .3f, 1});
  const double window = s.Frame();
  const int windowCalls = s.renderer->drawCalls();

  // A separate scene, so nothing of the window is drawn in the quad's frames. The window's figures
  // have already been read from `s`.
  Scene q;
  if (!q.Start()) return;
  auto* raw =
      Node(q.engine, q.canvas, {0, 0}, {1280, 720})->gameObject()->AddComponent<kiln::RawImage>();
  // The same texture at the same size as the window's background, so the ratio shows what the
  // panel, texts and bar add to a full-screen fill.
  raw->SetTexture(background);
  const double quad = q.Frame();
  std::printf("update window at 1280x720 (%d draw calls) beside one full-screen textured quad\n",
              windowCalls);
  std::printf("  window %8.3f ms/frame   quad %8.3f ms/frame   ratio %.2fx\n", window, quad,
              window / quad);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--rebuild-only") {
    // Returns from ManyElements before any timing, so this mode prints no figures.
    ManyElements(5000);
    return 0;
  }
  ManyElements();
  UpdateWindowLayout();
  return 0;
}
