/*
 * Builds control prefabs from JSON and checks that their fields end up in sliders, input fields
 * and canvas scalers. The fixture registers the components and collects warnings and errors from
 * the engine's log, so a field that was refused shows up even if the object was built. Values are
 * read back after the controls have applied their own rules, such as rounding, filtering and
 * clipping, and so may differ from the JSON.
 */
#include "hearth/ui/ui_prefab_controls.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine_fixture.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

class UiPrefabControlsTest : public kiln::testing::EngineTest {
 protected:
  UiPrefabControlsTest() {
    RegisterUiComponents(registry_);
    // The callback writes to warnings_, which is declared before the subscription and so destroyed
    // after it; swapping the two would let a late message reach a dead vector.
    sub_ =
        engine_.log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType t) {
          if (t == kiln::LogType::Warning || t == kiln::LogType::Error)
            warnings_.emplace_back(text);
        });
  }
  kiln::GameObject* Build(std::string json) {
    kiln::TreeAsset prefab("Controls", kiln::AssetType::Prefab, std::move(json));
    return InstantiateUiPrefab(engine_, registry_, prefab, nullptr);
  }

  Runtime runtime_{engine_};
  kiln::ComponentRegistry registry_;
  std::vector<std::string> warnings_;
  kiln::Log::Subscription sub_;
};

TEST_F(UiPrefabControlsTest, SlidersInputFieldsAndScalersComeWithTheirFields) {
  // Object references are paths from the component's own object, such as "area/fill" under
  // "volume". They name children listed later in the JSON, so they can be resolved only once the
  // children exist.
  kiln::GameObject* root = Build(R"({"name": "Controls",
    "components": [{"type": "Canvas"}, {"type": "CanvasScaler", "fields": {
      "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [640, 360],
      "screenMatchMode": "MatchWidthOrHeight", "matchWidthOrHeight": 1}}],
    "children": [
      {"name": "volume", "components": [{"type": "Slider", "fields": {
         "fillRect": "area/fill", "handleRect": "slide/handle", "direction": "TopToBottom",
         "minValue": 0, "maxValue": 10, "wholeNumbers": true, "value": 6.6,
         "interactable": false}}],
       "children": [{"name": "area", "children": [{"name": "fill"}]},
                    {"name": "slide", "children": [{"name": "handle"}]}]},
      {"name": "name", "components": [{"type": "InputField", "fields": {
         "textComponent": "Text", "placeholder": "Placeholder", "contentType": "Alphanumeric",
         "characterLimit": 4, "text": "ab-cdef", "caretColor": [1, 0, 0, 1],
         "caretBlinkRate": 0, "caretWidth": 2}}],
       "children": [{"name": "Text", "components": [{"type": "Text"}]},
                    {"name": "Placeholder", "components": [{"type": "Text"}]}]}]})");
  ASSERT_NE(root, nullptr);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();

  auto* slider = root->transform()->Find("volume")->gameObject()->GetComponent<kiln::Slider>();
  ASSERT_NE(slider, nullptr);
  // wholeNumbers rounds 6.6 to 7, which lies within 0 to 10.
  EXPECT_EQ(slider->value(), 7);
  EXPECT_EQ(slider->direction(), kiln::Slider::Direction::TopToBottom);
  EXPECT_FALSE(slider->interactable());
  EXPECT_EQ(slider->fillRect(), root->transform()->Find("volume/area/fill"));
  EXPECT_EQ(slider->handleRect(), root->transform()->Find("volume/slide/handle"));
  // The value is 7/10 of the range, measured downwards, so the anchor sits at 1 − 0.7 = 0.3 from
  // the bottom.
  EXPECT_FLOAT_EQ(slider->handleRect()->anchorMin().y, 0.3f);  // from the top

  auto* field = root->transform()->Find("name")->gameObject()->GetComponent<kiln::InputField>();
  ASSERT_NE(field, nullptr);
  // Alphanumeric drops the hyphen from "ab-cdef", and the limit of 4 then cuts "abcdef" to "abcd".
  // The limit counts accepted characters; otherwise the result would be "abc".
  EXPECT_EQ(field->text(), "abcd");
  EXPECT_EQ(field->textComponent()->text(), "abcd");
  EXPECT_EQ(field->contentType(), kiln::InputField::ContentType::Alphanumeric);
  EXPECT_EQ(field->caretColor(), (kiln::Color{1, 0, 0, 1}));
  EXPECT_EQ(field->caretWidth(), 2);
  // The field has text, so its placeholder is switched off.
  EXPECT_FALSE(field->placeholder()->enabled());

  auto* scaler = root->GetComponent<kiln::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->referenceResolution(), (kiln::Vector2{640, 360}));
  EXPECT_EQ(scaler->matchWidthOrHeight(), 1);
  // A match of 1 goes by height: 720 / 360 = 2. The widths, 1280 / 640, give the same ratio.
  EXPECT_FLOAT_EQ(scaler->ScaleFor({1280, 720}), 2);

  // Names that are not the enum's are refused with a warning.
  warnings_.clear();
  Build(R"({"name": "Bad", "components": [{"type": "Slider", "fields": {"direction": "Up"}}]})");
  // Comparing the whole list demands exactly one warning, and its text names the component, the
  // object and the field.
  EXPECT_EQ(warnings_, std::vector<std::string>{
                           "Slider on \"Bad\": field \"direction\" does not take that value"});
}

}  // namespace
}  // namespace hearth
