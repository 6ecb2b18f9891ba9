/*
 * Checks when a button click reaches its listeners and how an image limits its fill and takes its
 * size from its picture. The button tests share a fixture with one engine, one object and one
 * Button on it, and count calls through lambdas that capture local variables. Listeners are also
 * removed, and the button destroyed, while a click is still being handed out.
 */
#include "kiln/ui/button.h"

#include <gtest/gtest.h>

#include "kiln/core/engine.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_transform.h"

namespace kiln {
namespace {

class ButtonTest : public ::testing::Test {
 protected:
  ButtonTest() {
    object = engine.CreateGameObject<RectTransform>("okBtn");
    button = object->AddComponent<Button>();
  }
  // The engine is given the address of the clock, so the clock must be declared first: it is then
  // built before the engine and destroyed after it.
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  GameObject* object;
  Button* button;
};

TEST_F(ButtonTest, ClickRunsListenersOnlyWhenInteractable) {
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(button->Click());
  EXPECT_EQ(clicks, 1);

  // Each switch is turned off alone and back on before the next, so each refusal has a single
  // cause.
  button->SetInteractable(false);
  EXPECT_FALSE(button->Click());
  button->SetInteractable(true);
  button->SetEnabled(false);
  EXPECT_FALSE(button->Click());
  button->SetEnabled(true);
  object->SetActive(false);
  EXPECT_FALSE(button->Click());
  EXPECT_EQ(clicks, 1);
  object->SetActive(true);
  EXPECT_TRUE(button->Click());
  EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, OwnedListenersGoWithTheirOwner) {
  auto* owner = engine.CreateGameObject("owner");
  auto* other = engine.CreateGameObject("other");
  std::vector<std::string> calls;
  button->onClick.AddListener(*owner, [&] { calls.push_back("owner"); });
  button->onClick.AddListener(*other, [&] { calls.push_back("other"); });
  button->onClick.AddListener([&] { calls.push_back("free"); });
  EXPECT_EQ(button->onClick.listenerCount(), 3);

  // Destroying an owner takes its listener away without a call to the event, while RemoveListeners
  // does the same for an owner that stays alive. Of three listeners one is left.
  engine.DestroyImmediate(owner);
  button->onClick.RemoveListeners(*other);
  button->Click();
  EXPECT_EQ(calls, std::vector<std::string>{"free"});
  EXPECT_EQ(button->onClick.listenerCount(), 1);
  button->onClick.RemoveAllListeners();
  EXPECT_EQ(button->onClick.listenerCount(), 0);
}

TEST_F(ButtonTest, ListenerMayRemoveListenersOrDestroyTheButton) {
  int first = 0, second = 0;
  button->onClick.AddListener([&] {
    ++first;
    // The list is emptied while it is being walked, so the second click finds nothing to call and
    // first stays at 1.
    button->onClick.RemoveAllListeners();
  });
  button->onClick.AddListener([&] { ++second; });
  button->Click();
  button->Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);  // removed before its turn

  int after = 0;
  // After this click both object and button point to destroyed things and must not be used.
  button->onClick.AddListener([&] { engine.DestroyImmediate(object); });
  button->onClick.AddListener([&] { ++after; });
  button->Click();  // the event outlives its destroyed holder until the dispatch ends
  EXPECT_EQ(after, 1);
}

TEST(ImageTest, FillAmountClampsAndNativeSizeFollowsTheSprite) {
  ManualClock clock;
  Engine engine{{.clock = &clock, .logToStderr = false}};
  auto* go = engine.CreateGameObject<RectTransform>("bar");
  auto* image = go->AddComponent<Image>();
  image->SetFillAmount(1.5f);
  EXPECT_FLOAT_EQ(image->fillAmount(), 1);
  image->SetFillAmount(-1);
  EXPECT_FLOAT_EQ(image->fillAmount(), 0);

  // The pixel buffer holds four bytes for each of the 64 x 32 pixels. The sprite covers only 48 x
  // 20 of them, and that part sets the native size.
  auto texture = std::make_shared<Texture2D>("t", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4));
  image->SetSprite(std::make_shared<Sprite>("s", texture, SpriteRect{0, 0, 48, 20}, .5f, .5f));
  image->SetNativeSize();
  EXPECT_EQ(image->rectTransform()->rect().size(), (Vector2{48, 20}));

  auto* raw = engine.CreateGameObject<RectTransform>("raw")->AddComponent<RawImage>();
  raw->SetTexture(texture);
  // A raw image scales the texture size by its UV rectangle: half of 64 by all of 32 gives 32 x
  // 32.
  raw->SetUVRect({0, 0, .5f, 1});
  raw->SetNativeSize();
  EXPECT_EQ(raw->rectTransform()->rect().size(), (Vector2{32, 32}));
}

}  // namespace
}  // namespace kiln
