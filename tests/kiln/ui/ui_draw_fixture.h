#pragma once
// A headless engine with a renderer and the canvas renderer on a small screen, and helpers to
// place UI nodes by their lower-left corner in screen pixels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/render/renderer.h"
#include "kiln/ui/canvas_renderer.h"
#include "kiln/ui/default_font.h"
#include "kiln/ui/ui.h"

namespace kiln::test {

class UiDrawTest : public ::testing::Test {
 protected:
  void Start(int width, int height) {
    engine.screen() = {width, height};
    std::string error;
    renderer = Renderer::CreateHeadless(engine, error);
    ASSERT_TRUE(renderer) << "no headless OpenGL ES context: " << error;
    font = LoadDefaultUiFont(error);
    ASSERT_TRUE(font) << error;
    ui = std::make_unique<CanvasRenderer>(*renderer, font);
    canvas = NewCanvas("Canvas", 0);
  }
  void TearDown() override {
    engine.Shutdown();
    ui.reset();
    renderer.reset();
  }
  Canvas* NewCanvas(const std::string& name, int order) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    go->SetLayer(5);
    auto* c = go->AddComponent<Canvas>();
    c->SetSortingOrder(order);
    return c;
  }
  // A node whose lower-left corner sits at `at` of its parent's lower-left corner.
  GameObject* Node(const std::string& name, Component* parent, Vector2 at, Vector2 size) {
    auto* go = engine.CreateGameObject<RectTransform>(name);
    go->SetLayer(5);
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    rt->SetParent(parent->transform(), false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    return go;
  }
  Image* AddImage(Component* parent, Vector2 at, Vector2 size, Color color,
                  std::shared_ptr<Sprite> sprite = nullptr) {
    auto* image = Node("image", parent, at, size)->AddComponent<Image>();
    image->SetColor(color);
    image->SetSprite(std::move(sprite));
    return image;
  }
  void Frame() {
    clock.Advance(1.0 / 30);
    engine.Step();
  }
  // 0xRRGGBBAA of the screen pixel (x, y from the top-left corner).
  std::uint32_t Pixel(int x, int y) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->ReadScreen(rgba, w, h));
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4;
    return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) |
           (std::uint32_t{rgba[i + 2]} << 8) | rgba[i + 3];
  }

  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  std::unique_ptr<Renderer> renderer;
  std::shared_ptr<Font> font;
  std::unique_ptr<CanvasRenderer> ui;
  Canvas* canvas = nullptr;
};

// A texture of `w` × `h` pixels from 0xRRGGBBAA values, rows from the top.
inline std::shared_ptr<Texture2D> MakeTexture(int w, int h, const std::vector<std::uint32_t>& px) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t p : px)
    for (int s : {24, 16, 8, 0}) rgba.push_back(static_cast<std::uint8_t>(p >> s));
  return std::make_shared<Texture2D>("texture", w, h, std::move(rgba));
}

inline std::shared_ptr<Sprite> WholeSprite(std::shared_ptr<Texture2D> t) {
  SpriteRect r{0, 0, float(t->width()), float(t->height())};
  return std::make_shared<Sprite>("sprite", std::move(t), r, 0.5f, 0.5f);
}

}  // namespace kiln::test
