// CanvasAdapt, AutoSorting, ButtonDOScale, ClickAnimation, BlurImg, UIRef: driven by frames
// and injected touches, some built from a prefab.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/auto_sorting.h"
#include "hearth/ui/blur_img.h"
#include "hearth/ui/button_do_scale.h"
#include "hearth/ui/canvas_adapt.h"
#include "hearth/ui/click_animation.h"
#include "hearth/ui/ui_prefab.h"
#include "hearth/ui/ui_ref.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/render/mesh.h"
#include "kiln/tween/tweens.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

class SmallBehavioursTest : public ::testing::Test {
 protected:
  SmallBehavioursTest() {
    // Fixed before a canvas exists, so that the touch positions used below land on known places.
    engine.screen() = {800, 600};
    RegisterUiComponents(registry);
    // Injected touches reach buttons and images through the event system, so it has to exist
    // before the first frame with input.
    engine.CreateGameObject("EventSystem")->AddComponent<kiln::EventSystem>();
  }
  // Type names in the JSON are looked up in the registry, so components must be registered before
  // this is called. The prefab asset lives only for the call; the returned objects belong to the
  // engine.
  kiln::GameObject* Build(std::string json) {
    kiln::TreeAsset prefab("Box", kiln::AssetType::Prefab, std::move(json));
    return InstantiateUiPrefab(engine, registry, prefab, nullptr);
  }
  // The clock moves only here, and before the step, so that the step sees the new time. At the
  // default 0.05, four frames make up a tween of 0.2 seconds.
  void Frame(float dt = 0.05f) {
    clock.Advance(dt);
    engine.Step();
  }

  // Clock and input are declared before the engine, which keeps pointers to them, and the runtime
  // after it. Destruction runs in reverse, so nothing outlives what it refers to.
  kiln::ManualClock clock;
  kiln::ScriptedInput input;
  kiln::Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Runtime runtime{engine};
  kiln::ComponentRegistry registry;
};

TEST_F(SmallBehavioursTest, CanvasAdaptAndAutoSortingFollowTheCanvasAbove) {
  // The object between the two canvases has none of its own, so CanvasAdapt has to search past its
  // direct parent. It takes the order found there plus one, 5 + 1 = 6, and then disables itself.
  kiln::GameObject* root = Build(R"({"name": "Window",
    "components": [{"type": "Canvas", "fields": {"sortingOrder": 5}}],
    "children": [{"name": "holder", "children": [
      {"name": "popup", "components": [{"type": "Canvas"}, {"type": "CanvasAdapt"}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* popup = root->transform()->Find("holder/popup")->gameObject();
  Frame();
  EXPECT_EQ(popup->GetComponent<kiln::Canvas>()->sortingOrder(), 6);
  EXPECT_TRUE(popup->GetComponent<kiln::Canvas>()->overrideSorting());
  EXPECT_FALSE(popup->GetComponent<CanvasAdapt>()->enabled());

  // A canvas of order 10 above; renderers below, one inactive, shift on every enabling.
  root->GetComponent<kiln::Canvas>()->SetSortingOrder(10);
  kiln::GameObject* effect = engine.CreateGameObject("effect");
  effect->transform()->SetParent(root->transform(), false);
  auto* sorting = effect->AddComponent<AutoSorting>();
  kiln::GameObject* spark = engine.CreateGameObject("spark");
  spark->transform()->SetParent(effect->transform(), false);
  auto* renderer = spark->AddComponent<kiln::MeshRenderer>();
  renderer->SetSortingOrder(2);
  // Inactive before AutoSorting first runs, so the shift below proves that hidden renderers are
  // included.
  spark->SetActive(false);
  Frame();
  // The renderer's own 2, the canvas's 10 and one more give 13.
  EXPECT_EQ(renderer->sortingOrder(), 13);
  EXPECT_EQ(sorting->oldOrder, 10);
  EXPECT_FALSE(sorting->enabled());
  // Having switched itself off, the component adds nothing in further frames.
  Frame();
  EXPECT_EQ(renderer->sortingOrder(), 13);
  sorting->SetEnabled(true);
  Frame();
  // The second enabling adds 1, not 11: the canvas's 10, remembered in oldOrder, is not counted
  // again.
  EXPECT_EQ(renderer->sortingOrder(), 14);

  // Without a canvas above it only switches itself off.
  auto* alone = engine.CreateGameObject("alone")->AddComponent<AutoSorting>();
  Frame();
  EXPECT_FALSE(alone->enabled());
  EXPECT_EQ(alone->oldOrder, 0);
}

TEST_F(SmallBehavioursTest, ButtonDOScaleSwellsItsTargetWithoutStackingTweens) {
  // The button covers 0 to 100 on both axes from the lower left corner, so a touch at 50, 50 hits
  // its middle. "icon" is a path from the button's own object, and the eases come once as a name
  // and once as a number.
  kiln::GameObject* root = Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [{"name": "okBtn",
      "components": [{"type": "RectTransform", "fields": {"anchorMin": [0, 0],
                        "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]}},
        {"type": "Image"}, {"type": "Button"},
        {"type": "ButtonDOScale", "fields": {"TargetGameObject": "icon", "ScaleMultiple": 1.2,
          "ButtonDownDuration": 0.2, "ButtonUpDuration": 0.1, "ButtonDownEase": "Linear",
          "ButtonUpEase": 0}}],
      "children": [{"name": "icon"}]}]})");
  ASSERT_NE(root, nullptr);
  kiln::Transform* icon = root->transform()->Find("okBtn/icon");
  auto* scale = root->transform()->Find("okBtn")->gameObject()->GetComponent<ButtonDOScale>();
  ASSERT_EQ(scale->TargetGameObject.get(), icon->gameObject());
  EXPECT_EQ(scale->ButtonDownEase, kiln::Ease::Linear);

  // Two quick presses: one tween at a time on the icon.
  for (int i = 0; i < 2; ++i) {
    // Each touch phase lasts one frame of 0.05, shorter than the 0.2 down and 0.1 up tweens. Every
    // change therefore meets a tween still running, which must be replaced, not joined by another.
    input.BeginTouch(0, {50, 50});
    Frame();
    EXPECT_EQ(kiln::Tweens::ActiveCount(engine), 1);
    input.EndTouch(0);
    Frame();
    EXPECT_EQ(kiln::Tweens::ActiveCount(engine), 1);
  }
  input.BeginTouch(0, {50, 50});
  // Six frames are 0.3 seconds, past the 0.2 of the down tween. Reaching exactly 1.2 shows that
  // the interrupted presses before did not multiply into the target scale.
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_FLOAT_EQ(icon->localScale().x, 1.2f);
  input.EndTouch(0);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_FLOAT_EQ(icon->localScale().x, 1);

  input.BeginTouch(0, {50, 50});
  Frame();
  // One frame into the press the tween is still active; destroying the component has to end it, as
  // the icon it scales lives on.
  engine.DestroyImmediate(scale);
  EXPECT_EQ(kiln::Tweens::ActiveCount(engine), 0);
}

TEST_F(SmallBehavioursTest, ClickAnimationScalesAndNotifiesBlurFlagAndUIRefGoes) {
  struct Notes final : ObjectNotifier {
    void Notify(const std::string& name, kiln::GameObject* go) override {
      lines.push_back(name + " " + go->name());
    }
    std::vector<std::string> lines;
  };
  auto notifier = std::make_shared<Notes>();
  // Registered again before Build, so that the components made from this prefab report to the
  // notifier.
  RegisterUiComponents(registry, notifier);
  const std::vector<std::string>& notes = notifier->lines;
  kiln::GameObject* root = Build(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
    "children": [{"name": "card",
      "components": [{"type": "RectTransform", "fields": {"anchorMin": [0, 0],
                        "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]}},
        {"type": "Image"}, {"type": "ClickAnimation"},
        {"type": "UIRef", "fields": {"mName": "card", "mDesc": "a note"}}, {"type": "BlurImg"}]}]})");
  ASSERT_NE(root, nullptr);
  kiln::GameObject* card = root->transform()->Find("card")->gameObject();
  input.BeginTouch(0, {50, 50});
  Frame();
  // One frame is enough for the full 1.1: the scale is set directly, not tweened.
  EXPECT_FLOAT_EQ(card->transform()->localScale().x, 1.1f);
  input.EndTouch(0);
  Frame();
  EXPECT_EQ(card->transform()->localScale(), kiln::Vector3::one());
  EXPECT_EQ(notes, (std::vector<std::string>{"GAME_ClickAnimation_Down card",
                                             "GAME_ClickAnimation_Up card"}));
  // UIRef was in the prefab but has removed itself by now, so code cannot count on finding it
  // after the first frames.
  EXPECT_EQ(card->GetComponent<UIRef>(), nullptr);

  auto* blur = card->GetComponent<BlurImg>();
  // The flag is static, shared by all BlurImg components, so its starting value is checked first.
  // No frame runs between the calls below, which leaves the requested blur pending when it is
  // cancelled.
  EXPECT_FALSE(BlurImg::canShot());
  blur->ShowBlur(true, false);
  EXPECT_TRUE(BlurImg::canShot());
  blur->ShowBlur(false, true);  // cancels a blur not yet taken
  EXPECT_FALSE(BlurImg::canShot());
}

}  // namespace
}  // namespace hearth
