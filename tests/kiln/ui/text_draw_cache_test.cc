#include "kiln/ui/text_draw_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kiln/ui/ui_draw_fixture.h"

namespace kiln {
namespace {

// Moves every vertex of the stream right and tints it, so a stale or skipped modifier shows.
class ShiftModifier : public Component, public IMeshModifier {
 public:
  void ModifyMesh(std::vector<UIVertex>& stream) override {
    for (UIVertex& v : stream) {
      v.position.x += 7;
      v.color = {1, 0.5f, 0, 1};
    }
  }
};

// Every change that moves or reshapes a text, drawn by a renderer that has drawn the text
// before (its caches filled), must give the screen that a fresh renderer draws.
class TextDrawCacheTest : public test::UiDrawTest {
 protected:
  static constexpr int kAtlas = 128;  // small enough that a new set of glyphs compacts it

  void StartScene() {
    ASSERT_NO_FATAL_FAILURE(Start(200, 80));
    ui = std::make_unique<CanvasRenderer>(*renderer, font, kAtlas);
    node = Node("text", canvas, {4, 4}, {190, 70});
    text = node->AddComponent<Text>();
    text->SetText("Cache me 123");
    text->SetFontSize(16);
    Frame();
  }
  std::vector<std::uint8_t> Screen() {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->ReadScreen(rgba, w, h));
    return rgba;
  }
  // Draws with the renderer that drew every earlier frame, then in its place with a new one,
  // and expects the same pixels; the first goes on drawing the next steps, and draws once more
  // so that the next step starts from its own caches.
  void ExpectSameAsFresh(const char* what, bool shows = true) {
    Frame();
    const std::vector<std::uint8_t> cached = Screen();
    renderer->RemovePass(ui.get());
    {
      CanvasRenderer fresh(*renderer, font, kAtlas);
      Frame();
    }
    renderer->AddPass(ui.get());
    const std::vector<std::uint8_t> fresh = Screen();
    EXPECT_TRUE(cached == fresh) << what;
    bool lit = false;
    for (size_t i = 0; i < fresh.size(); i += 4) lit |= fresh[i] + fresh[i + 1] + fresh[i + 2] > 0;
    EXPECT_EQ(lit, shows) << what;
    // The fresh renderer took over the text's cache; the kept one builds its own again.
    Frame();
  }

  GameObject* node = nullptr;
  Text* text = nullptr;
};

TEST_F(TextDrawCacheTest, EveryChangeDrawsAsAFreshRenderer) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ShiftModifier* modifier = nullptr;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool shows = true;
  };
  const std::vector<Step> steps = {
      {"nothing changed", [] {}},
      {"text", [&] { text->SetText("Changed text"); }},
      {"font size", [&] { text->SetFontSize(22); }},
      {"colour",
       [&] {
         text->SetColor({0, 1, 0, 1});
       }},
      {"alignment", [&] { text->SetAlignment(TextAnchor::LowerRight); }},
      {"line spacing", [&] { text->SetText("two\nlines"), text->SetLineSpacing(1.5f); }},
      {"rect size",
       [&] {
         text->rectTransform()->SetSizeDelta({60, 70});
       }},
      {"wrap off", [&] { text->SetHorizontalOverflow(Text::HorizontalWrapMode::Overflow); }},
      {"pivot",
       [&] {
         text->rectTransform()->SetPivot({0.5f, 0.5f});
       }},
      {"modifier added", [&] { modifier = node->AddComponent<ShiftModifier>(); }},
      {"modifier disabled", [&] { modifier->SetEnabled(false); }},
      {"modifier enabled", [&] { modifier->SetEnabled(true); }},
      {"modifier removed", [&] { engine.DestroyImmediate(modifier); }},
      {"text disabled", [&] { text->SetEnabled(false); }, false},
      {"text enabled", [&] { text->SetEnabled(true); }},
      {"emptied", [&] { text->SetText(""); }, false},
      {"refilled", [&] { text->SetText("Back\nagain"); }},

  };
  for (const Step& step : steps) {
    step.change();
    ExpectSameAsFresh(step.what, step.shows);
  }
}

TEST_F(TextDrawCacheTest, AtlasCompactionRebuildsCachedTexts) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  // A second text stays the same while the first asks for more glyphs than fit beside the old
  // ones: the atlas compacts, and the unchanged text's glyphs move.
  auto* other = Node("other", canvas, {4, 50}, {190, 28})->AddComponent<Text>();
  other->SetText("Stays 0189");
  other->SetFontSize(22);
  text->SetFontSize(22);
  ExpectSameAsFresh("second text");
  const int before = ui->atlas().compactions();
  for (const char* s : {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZabcd", "efghijklmn", "opqrstuvwx"}) {
    text->SetText(s);
    ExpectSameAsFresh(s);
  }
  EXPECT_GT(ui->atlas().compactions(), before);
}

TEST_F(TextDrawCacheTest, TwoRenderersDoNotShareATextsCache) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  // The text's cache holds the first renderer's atlas slots; another atlas must not use them.
  const std::vector<std::uint8_t> first = Screen();
  auto second = std::make_unique<CanvasRenderer>(*renderer, font, kAtlas);
  ui.reset();
  Frame();
  ui = std::move(second);
  EXPECT_TRUE(first == Screen());
}

}  // namespace
}  // namespace kiln
