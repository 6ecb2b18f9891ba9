// The widgets as the scripts see them: a toggle, a scroll rect and a drop-down from a prefab,
// found by class name, with Lua listeners of their value events and their properties.

#include <gtest/gtest.h>

#include <string>

#include "hearth/script/script_fixture.h"
#include "hearth/ui/drop_down_ex.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

class KilnWidgetsApiTest : public testing::ScriptTest {
 protected:
  // Must precede Build, which looks up the prefab's type names in this registry, DropDownEx among
  // them.
  KilnWidgetsApiTest() { RegisterUiComponents(registry_); }

  kiln::GameObject* Build() {
    // The toggle's graphic and the scroll rect's content are given as child names. The
    // movementType of 2 is what the script later reads as Clamped, and the content's height of 400
    // gives the list something to scroll.
    kiln::TreeAsset prefab("Panel", kiln::AssetType::Prefab, R"({
      "name": "Panel", "components": [{"type": "Canvas"}],
      "children": [
        {"name": "check", "components": [{"type": "Image"},
          {"type": "Toggle", "fields": {"graphic": "mark"}}],
         "children": [{"name": "mark", "components": [{"type": "Image"}]}]},
        {"name": "list", "components": [{"type": "Image"}, {"type": "Mask"},
          {"type": "ScrollRect", "fields": {"content": "content", "movementType": 2}}],
         "children": [{"name": "content", "components": [
           {"type": "RectTransform", "fields": {"sizeDelta": [100, 400]}}]}]},
        {"name": "choice", "components": [{"type": "Image"},
          {"type": "DropDownEx", "fields": {"options": ["a", "b", "c"]}}]}]})");
    return InstantiateUiPrefab(engine_, registry_, prefab, nullptr);
  }
  std::string Eval(const std::string& code) { return Lua().DoString(code, "=t")[0].AsString(); }

  kiln::ComponentRegistry registry_;
};

TEST_F(KilnWidgetsApiTest, ValueEventsReachLuaListenersWithTheirValues) {
  kiln::GameObject* panel = Build();
  ASSERT_NE(panel, nullptr);
  auto* toggle = panel->transform()->Find("check")->gameObject()->GetComponent<kiln::Toggle>();
  auto* scroll = panel->transform()->Find("list")->gameObject()->GetComponent<kiln::ScrollRect>();
  auto* choice = panel->transform()->Find("choice")->gameObject()->GetComponent<DropDownEx>();
  ASSERT_TRUE(toggle && scroll && choice);
  // The function onToggle is global because a later chunk must pass the very same function to
  // RemoveListener. The helper note can be local, as the listeners capture it. Two decimals keep
  // float noise out of the scroll entry.
  Lua().DoString(R"(
    seen = {}
    local function note(s) seen[#seen + 1] = s end
    tg = kiln.GameObject.Find("Panel/check"):GetComponent("Toggle")
    function onToggle(on) note("toggle " .. tostring(on)) end
    tg.onValueChanged:AddListener(onToggle)
    sr = kiln.GameObject.Find("Panel/list"):GetComponent("ScrollRect")
    sr.onValueChanged:AddListener(function(p) note(string.format("scroll %.2f", p.y)) end)
    dd = kiln.GameObject.Find("Panel/choice"):GetComponent("DropDownEx")
    dd.onValueChanged:AddListener(function(i) note("choice " .. i) end)
  )",
                 "=t");
  toggle->SetIsOn(true);
  EXPECT_TRUE(toggle->graphic()->enabled());
  // Turning the toggle off is still logged. The listener goes before it is turned on again, so
  // that last change appears only in the native state.
  Lua().DoString("tg.isOn = false  tg.onValueChanged:RemoveListener(onToggle)  tg.isOn = true",
                 "=t");
  EXPECT_TRUE(toggle->isOn());
  // The value counts from 0, so 2 selects "c". The options table in Lua counts from 1, so
  // options[2] further down is "b".
  choice->SetValue(2);
  Lua().DoString("dd.value = 0", "=t");
  engine_.Step();  // the scroll rect's first frame is its starting point
  // The new position is reported during a frame, not by the assignment. The second step shows that
  // an unchanged position isn't reported again.
  Lua().DoString("sr.verticalNormalizedPosition = 0.25", "=t");
  engine_.Step();
  engine_.Step();
  EXPECT_TRUE(errors_.empty());
  // The log is never cleared, so this one string checks the order and the absence of extra events
  // for all three widgets.
  EXPECT_EQ(Eval("return table.concat(seen, ', ')"),
            "toggle true, toggle false, choice 2, choice 0, scroll 0.25");
  EXPECT_EQ(Eval("return tostring(sr.movementType == kiln.MovementType.Clamped)"), "true");
  EXPECT_EQ(Eval("return tostring(sr.content == kiln.GameObject.Find('Panel/list/content')"
                 ":GetComponent('RectTransform'))"),
            "true");
  EXPECT_EQ(Eval("return dd.options[2].text .. ' ' .. tostring(dd.IsExpanded)"), "b false");
  // AddOptions appends to the prefab's three options, which makes four.
  Lua().DoString("dd:AddOptions({'d'})  sr.inertia = false  tg.interactable = false", "=t");
  EXPECT_EQ(choice->options().size(), 4u);
  EXPECT_FALSE(scroll->inertia);
  EXPECT_FALSE(toggle->interactable());
}

}  // namespace
}  // namespace hearth
