/*
 * Turns prefab JSON into live object trees and checks the result. Each test hands its JSON to
 * Build, which wraps it in a prefab asset and instantiates it with the component registry filled
 * by the fixture's constructor. The tests then read the tree back with Find and GetComponent, or
 * compare the messages that the log subscription gathered in warnings_. A component type has to be
 * registered before Build meets its name, or it is reported as unknown and left out.
 */
#include "hearth/ui/ui_prefab.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/language_effect.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine_fixture.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

// A component holding a reference to another object of its tree, checked when it wakes.
struct Panel : kiln::Component {
  kiln::Weak<kiln::Text> title;
  // Copied in Awake so that a test can still tell afterwards whether title was set by then; it
  // stays empty if it was not.
  std::string titleAtAwake;
  void Awake() override {
    if (auto* t = title.get()) titleAtAwake = t->text();
  }
};

class UiPrefabTest : public kiln::testing::EngineTest {
 protected:
  UiPrefabTest() {
    RegisterUiComponents(registry_);
    registry_.Register<Panel>("Panel").Field("title", ChildField(&Panel::title));
    sub_ =
        engine_.log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
          // Other log levels are dropped, so that the tests can compare warnings_ as a whole.
          if (t == kiln::LogType::Warning || t == kiln::LogType::Error)
            warnings_.emplace_back(text);
        });
  }
  kiln::GameObject* Build(std::string json) {
    kiln::TreeAsset prefab("Box", kiln::AssetType::Prefab, std::move(json));
    return InstantiateUiPrefab(engine_, registry_, prefab, nullptr);
  }

  Runtime runtime_{engine_};
  kiln::ComponentRegistry registry_;
  std::vector<std::string> warnings_;
  // Declared after warnings_ and so destroyed before it, since the callback appends to that
  // vector.
  kiln::Log::Subscription sub_;
};

TEST_F(UiPrefabTest, ObjectsAreRectanglesLaidOutAndFieldsMayNameLaterObjects) {
  // The Panel on the root names titleTxt, which lies two levels down and later in the text, so its
  // path can be resolved only once the children exist.
  kiln::GameObject* root = Build(R"({
    "name": "Box", "layer": "UI",
    "components": [{"type": "Panel", "fields": {"title": "bg/titleTxt"}}],
    "children": [{"name": "bg",
      "components": [{"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5],
                        "anchorMax": [0.5, 0.5], "sizeDelta": [640, 360]}},
                     {"type": "Image", "fields": {"type": "Filled", "fillAmount": 0.25,
                        "fillMethod": "Vertical", "fillOrigin": 1}}, {"type": "RectMask2D"}],
      "children": [{"name": "titleTxt", "active": false, "components": [
        {"type": "Text", "fields": {"text": "标题", "fontSize": 28, "alignment": "MiddleCenter"}}]}]}]})");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->layer(), 5);
  auto* bg = dynamic_cast<kiln::RectTransform*>(root->transform()->Find("bg"));
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->sizeDelta().x, 640);
  auto* image = bg->gameObject()->GetComponent<kiln::Image>();
  EXPECT_EQ(image->type(), kiln::Image::Type::Filled);
  EXPECT_EQ(image->fillAmount(), 0.25f);
  EXPECT_EQ(image->fillMethod(), kiln::Image::FillMethod::Vertical);
  EXPECT_EQ(image->fillOrigin(), 1);
  EXPECT_NE(bg->gameObject()->GetComponent<kiln::RectMask2D>(), nullptr);
  kiln::Transform* title = root->transform()->Find("bg/titleTxt");
  ASSERT_NE(title, nullptr);
  // An inactive object is still found by path, and the Panel's reference still reaches its Text.
  EXPECT_FALSE(title->gameObject()->activeSelf());
  auto* panel = root->GetComponent<Panel>();
  EXPECT_EQ(panel->title.get(), title->gameObject()->GetComponent<kiln::Text>());
  EXPECT_EQ(panel->titleAtAwake, "标题");  // every field is set before the first Awake
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(UiPrefabTest, BadEntriesAreWarnedAboutAndSkipped) {
  kiln::GameObject* root = Build(R"({"name": "Box", "components": [
    {"type": "Panel", "fields": {"title": "missing"}},
    {"type": "Nope"},
    {"type": "RectTransform", "fields": {"pivot": "middle", "tilt": [1, 2]}}]})");
  ASSERT_NE(root, nullptr);
  // The order counts too: the Panel stands first in the JSON but its warning comes last, because a
  // field that names an object is resolved after the other components' plain values.
  EXPECT_EQ(warnings_, (std::vector<std::string>{
                           "Object \"Box\": unknown component type \"Nope\"",
                           "RectTransform on \"Box\": field \"pivot\" does not take that value",
                           "RectTransform on \"Box\": unknown field \"tilt\"",
                           "Panel on \"Box\": field \"title\" does not take that value"}));
  // Text that is not whole JSON gives no tree at all, unlike a bad entry, which costs only itself.
  EXPECT_EQ(Build("[1"), nullptr);
}

TEST_F(UiPrefabTest, LanguageEffectTargetsAreObjectsOfTheTree) {
  kiln::GameObject* root = Build(R"({"name": "Box", "components": [
    {"type": "LanguageEffect", "fields": {"dataList": [
      {"go": "logo", "effMats": [{"textureName": "logo_cn"}]}, {"go": ""}]}}],
    "children": [{"name": "logo", "components": [{"type": "Image"}]}]})");
  ASSERT_NE(root, nullptr);
  auto* effect = root->GetComponent<LanguageEffect>();
  ASSERT_EQ(effect->dataList.size(), 2u);
  EXPECT_EQ(effect->dataList[0].go.get(), root->transform()->Find("logo")->gameObject());
  EXPECT_EQ(effect->dataList[0].effMats[0].textureName, "logo_cn");
  // An empty path is not a missing target: it gives the root, which here also carries the effect.
  EXPECT_EQ(effect->dataList[1].go.get(), root);
}

}  // namespace
}  // namespace hearth
