// Sliders, input fields and canvas scalers as the scripts see them: value listeners written in
// Lua get the new values, properties reach the native side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hearth/script/script_fixture.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using ::testing::ElementsAre;

class KilnControlsApiTest : public testing::ScriptTest {
 protected:
  // The prefab names its components by type, so the registry must know them before BuildPanel
  // runs.
  KilnControlsApiTest() { RegisterUiComponents(registry_); }

  // The fields fillRect and textComponent refer to children by name. With a maxValue of 10, the
  // slider's value of 2 later reads as 0.20 when normalized.
  kiln::GameObject* BuildPanel() {
    kiln::TreeAsset prefab("Panel", kiln::AssetType::Prefab, R"({
      "name": "Panel", "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}],
      "children": [
        {"name": "volume", "components": [{"type": "Slider", "fields": {
           "fillRect": "fill", "maxValue": 10}}], "children": [{"name": "fill"}]},
        {"name": "name", "components": [{"type": "InputField", "fields": {
           "textComponent": "Text"}}],
         "children": [{"name": "Text", "components": [{"type": "Text"}]}]}]})");
    return InstantiateUiPrefab(engine_, registry_, prefab, nullptr);
  }
  // Returns what the listeners logged since the last call, then starts a new table. The listeners
  // look up the global on each run, so they write to the new table without being added again.
  // Entries must be strings, and Lua counts them from 1.
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    auto t = Lua().GetTable("seen");
    for (std::int64_t i = 1; i <= t->Length(); ++i) out.push_back(t->Get(i).AsString());
    Lua().DoString("seen = {}");
    return out;
  }

  kiln::ComponentRegistry registry_;
};

TEST_F(KilnControlsApiTest, SliderListenersGetTheValueAndPropertiesReachTheSlider) {
  kiln::GameObject* panel = BuildPanel();
  ASSERT_NE(panel, nullptr);
  auto* slider = panel->transform()->Find("volume")->gameObject()->GetComponent<kiln::Slider>();
  kiln::lua::State& lua = Lua();
  // Taken before any listener exists, so the comparison at the end shows whether the binding gave
  // back every reference it took.
  const long baseRefs = lua.LiveRefs();
  lua.DoString(R"(
    seen = {}
    slider = kiln.GameObject.Find("Panel/volume"):GetComponent("Slider")
    function watch(v) seen[#seen + 1] = tostring(v) end
    slider.onValueChanged:AddListener(watch)
  )",
               "=t");
  // A change from native code reaches the Lua listener as a float, hence "4.0".
  slider->SetValue(4);
  // With whole numbers on, 6.4 becomes 6 and is reported as "6.0". The silent set to 2 logs
  // nothing, yet the normalized value moves to 2 / 10 = 0.20, and reversing the direction doesn't
  // alter it. The listener is removed before the value becomes 9, so that change isn't logged.
  lua.DoString(R"(
    slider.wholeNumbers = true
    slider.value = 6.4
    slider:SetValueWithoutNotify(2)
    slider.direction = kiln.SliderDirection.RightToLeft
    seen[#seen + 1] = string.format("%.2f", slider.normalizedValue) .. " " .. tostring(slider.fillRect == kiln.GameObject.Find("Panel/volume/fill").transform)
    slider.onValueChanged:RemoveListener(watch)
    slider.value = 9
  )");
  EXPECT_THAT(Seen(), ElementsAre("4.0", "6.0", "0.20 true"));
  EXPECT_EQ(slider->value(), 9);
  EXPECT_EQ(slider->direction(), kiln::Slider::Direction::RightToLeft);
  // The globals slider and watch are still set here, so only the listener itself had counted as a
  // reference.
  EXPECT_EQ(lua.LiveRefs(), baseRefs);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(KilnControlsApiTest, InputFieldEventsAndPropertiesAndTheScaler) {
  kiln::GameObject* panel = BuildPanel();
  ASSERT_NE(panel, nullptr);
  auto* field = panel->transform()->Find("name")->gameObject()->GetComponent<kiln::InputField>();
  // The content type and limit are set before the text, so they apply to it: "12a345" loses the
  // letter, then is cut to three characters, "123". The listener hears of the final text once, not
  // of the steps between. The end listeners stay quiet until the field loses focus.
  Lua().DoString(R"(
    seen = {}
    field = kiln.GameObject.Find("Panel/name"):GetComponent("InputField")
    field.onValueChanged:AddListener(function(t) seen[#seen + 1] = "changed " .. t end)
    field.onEndEdit:AddListener(function(t) seen[#seen + 1] = "end " .. t end)
    field.onEndEdit:AddListener(function(t) error("boom") end)
    field.contentType = kiln.InputFieldContentType.IntegerNumber
    field.characterLimit = 3
    field.text = "12a345"
    field:ActivateInputField()
    seen[#seen + 1] = tostring(field.isFocused) .. " " .. field.textComponent.text
  )",
                 "=t");
  // Giving up focus from native code fires onEndEdit, which adds "end 123" after the script's own
  // entry.
  field->DeactivateInputField();
  EXPECT_THAT(Seen(), ElementsAre("changed 123", "true 123", "end 123"));
  ASSERT_EQ(TakeErrors().size(), 1u);  // the failing listener is logged, the others ran

  EXPECT_EQ(Lua()
                .DoString(R"(
    local scaler = kiln.GameObject.Find("Panel"):GetComponent("CanvasScaler")
    scaler.uiScaleMode = kiln.CanvasScaleMode.ScaleWithScreenSize
    scaler.referenceResolution = kiln.Vector2(640, 360)
    scaler.screenMatchMode = kiln.ScreenMatchMode.Expand
    return scaler.referenceResolution.x)")[0]
                .AsNumber(),
            640);
  auto* scaler = panel->GetComponent<kiln::CanvasScaler>();
  EXPECT_EQ(scaler->uiScaleMode(), kiln::CanvasScaler::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->screenMatchMode(), kiln::CanvasScaler::ScreenMatchMode::Expand);

  // A view of a destroyed component raises the binding's text.
  Lua().DoString("ev = field.onEndEdit");
  // The event was fetched while the field was alive, so the error comes from using the event and
  // not from looking it up. The native pointer must not be used after this line.
  engine_.DestroyImmediate(field);
  auto r = Lua().DoString("return pcall(function() ev:Invoke('x') end)");
  EXPECT_FALSE(r[0].AsBool());
  EXPECT_THAT(r[1].AsString(), ::testing::HasSubstr("attempt to use a destroyed 'InputField'"));
}

}  // namespace
}  // namespace hearth
