/*
 * Tests a dropdown that scrolls its freshly opened list so that the chosen entry is at the top.
 * One test builds the widget in code and checks the offset, item height times index. The other
 * loads it from a prefab, then opens it and picks an entry with taps. Opening sets the offset at
 * once, and a later frame lets the scroll rect clamp it, so the order of frames and checks
 * matters.
 */
#include "hearth/ui/drop_down_ex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/assets.h"
#include "kiln/ui/dropdown_fixture.h"

namespace hearth {
namespace {

class DropDownExTest : public kiln::test::DropdownTest {
 protected:
  // Registers the component types first, since the prefab refers to them by name, and parents the
  // result to the canvas so that it can be drawn and tapped.
  kiln::GameObject* Build(std::string json) {
    RegisterUiComponents(registry);
    kiln::TreeAsset prefab("Window", kiln::AssetType::Prefab, std::move(json));
    return InstantiateUiPrefab(engine, registry, prefab, canvas->transform());
  }
  kiln::ComponentRegistry registry;
};

TEST_F(DropDownExTest, TheOpenListStartsWithTheChosenEntryAtTheTop) {
  auto* d = MakeDropdown<DropDownEx>({"a", "b", "c", "d", "e"}, 40);
  d->SetValueWithoutNotify(2);
  EXPECT_EQ(d->content.get(), nullptr);  // found only when the list is built
  d->Show();
  ASSERT_TRUE(d->IsExpanded());
  kiln::RectTransform* content = d->content.get();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content, d->list()->transform()->Find("Viewport/Content"));
  EXPECT_EQ(content->anchoredPosition(), kiln::Vector2(0, 80));  // 40 × index 2
  d->Hide();

  // Index 0 gives offset 40 × 0 = 0, so the 80 from the previous opening must not carry over. This
  // time the list is opened by a tap and not by Show.
  d->SetValueWithoutNotify(0);
  Tap({180, 415});
  ASSERT_TRUE(d->IsExpanded());
  EXPECT_EQ(d->content.get()->anchoredPosition(), kiln::Vector2(0, 0));
}

// Every widget from a prefab: the dropdown's references are paths, and the list works through
// real touches.
TEST_F(DropDownExTest, APrefabDropDownExOpensAndChoosesThroughTouches) {
  kiln::GameObject* root = Build(R"({"name": "dropdown",
    "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
        "pivot": [0, 0], "sizeDelta": [160, 30], "anchoredPosition": [100, 400]}},
      {"type": "Image"},
      {"type": "DropDownEx", "fields": {"template": "Template", "captionText": "Label",
        "itemText": "Template/Viewport/Content/Item/Item Label",
        "options": ["zero", {"text": "one"}, "two"], "value": 1}}],
    "children": [
      {"name": "Label", "components": [{"type": "Text"}]},
      {"name": "Template", "active": false, "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0],
          "pivot": [0.5, 1], "sizeDelta": [0, 150]}},
        {"type": "Image"},
        {"type": "ScrollRect", "fields": {"content": "Viewport/Content", "viewport": "Viewport",
          "horizontal": false, "movementType": "Clamped"}}],
       "children": [
        {"name": "Viewport", "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1],
            "pivot": [0, 1], "sizeDelta": [0, 0]}},
          {"type": "Image"}, {"type": "Mask", "fields": {"showMaskGraphic": false}}],
         "children": [
          {"name": "Content", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1],
              "pivot": [0.5, 1], "sizeDelta": [0, 28]}},
            {"type": "ToggleGroup", "fields": {"allowSwitchOff": true}}],
           "children": [
            {"name": "Item", "components": [
              {"type": "RectTransform", "fields": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5],
                "sizeDelta": [0, 30]}},
              {"type": "Image"},
              {"type": "Toggle", "fields": {"graphic": "Item Checkmark", "group": ".."}}],
             "children": [
              {"name": "Item Checkmark", "components": [{"type": "Image"}]},
              {"name": "Item Label", "components": [{"type": "Text"}]}]}]}]}]}]})");
  ASSERT_NE(root, nullptr);
  auto* d = root->GetComponent<DropDownEx>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->options().size(), 3u);
  EXPECT_EQ(d->value(), 1);
  // The caption already shows option 1, so the value from the prefab took effect without a
  // selection.
  EXPECT_EQ(d->captionText()->text(), "one");
  Frame();
  // The dropdown covers x 100..260 and y 400..430, so this point is inside it.
  Tap({180, 415});
  ASSERT_TRUE(d->IsExpanded());
  // Item height 30 × index 1, read before another frame can clamp it.
  EXPECT_EQ(d->content.get()->anchoredPosition(), kiln::Vector2(0, 30));
  const std::vector<kiln::Toggle*> items = d->itemToggles();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[1]->isOn());
  EXPECT_NE(items[1]->group(), nullptr);  // "../" reached the content's group
  EXPECT_TRUE(items[1]->graphic()->enabled());
  // The checkmark is the toggle's graphic, so it is enabled on the chosen item alone.
  EXPECT_FALSE(items[0]->graphic()->enabled());
  // The list is clamped: its three items of 30 fit in 90, so the content goes back to the top.
  Frame();
  EXPECT_EQ(d->content.get()->anchoredPosition(), kiln::Vector2(0, 0));
  // The list hangs from the dropdown's lower edge at y = 400, and the third item lies roughly 60
  // to 90 below that, so 75 is near its middle. The frame above is needed: with the content still
  // shifted by 30, this tap would land about 105 down, past the last item.
  Tap({180, 400 - 75});  // the third item
  EXPECT_EQ(d->value(), 2);
  EXPECT_EQ(d->captionText()->text(), "two");
  EXPECT_FALSE(d->IsExpanded());
}

}  // namespace
}  // namespace hearth
