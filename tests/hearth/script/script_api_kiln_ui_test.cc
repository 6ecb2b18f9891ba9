// The engine's UI types as the scripts see them: finding components by class name, click
// listeners written in Lua, properties seen natively, and the binding's error texts.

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

class KilnUiApiTest : public testing::ScriptTest {
 protected:
  // Prefab components are created from their type names, so registration has to come before
  // BuildDialog.
  KilnUiApiTest() { RegisterUiComponents(registry_); }

  // Dialog
  //   panel (Image)
  //     title (Text)
  //     ok (Image, Button)
  kiln::GameObject* BuildDialog() {
    kiln::TreeAsset prefab("Dialog", kiln::AssetType::Prefab, R"({
      "name": "Dialog", "components": [{"type": "Canvas"}],
      "children": [{"name": "panel", "components": [{"type": "Image"}], "children": [
        {"name": "title", "components": [{"type": "Text", "fields": {"text": "Hello"}}]},
        {"name": "ok", "components": [{"type": "Image"}, {"type": "Button"}]}]}]})");
    return InstantiateUiPrefab(engine_, registry_, prefab, nullptr);
  }

  // The "=" makes Lua use the rest as the chunk name verbatim, so messages begin with "t:" and the
  // line. Only the first result is returned, and it must be a string.
  std::string Eval(const std::string& code) { return Lua().DoString(code, "=t")[0].AsString(); }
  // Runs the code inside pcall and returns the error text. The wrapper stays on one line, so a
  // one-line snippet always reports "t:1:". If the code succeeds, the check fails but the test
  // goes on, and a nil second result becomes an empty string so that the caller's comparison still
  // works.
  std::string Fail(const std::string& code) {
    auto r = Lua().DoString("local ok, e = pcall(function() " + code + " end) return ok, e", "=t");
    EXPECT_FALSE(r[0].AsBool()) << code;
    return r[1].IsNil() ? "" : r[1].AsString();
  }
  // Hands back the clicks logged so far and replaces the global table, so each check sees only
  // what happened since the one before. Listeners find the new table because they read the global
  // when they run.
  std::vector<std::string> Clicks() {
    std::vector<std::string> out;
    auto t = Lua().GetTable("clicks");
    for (std::int64_t i = 1; i <= t->Length(); ++i) out.push_back(t->Get(i).AsString());
    Lua().DoString("clicks = {}");
    return out;
  }

  kiln::ComponentRegistry registry_;
};

TEST_F(KilnUiApiTest, LuaClickListenersRunOnTheNativeClickAndAreReleasedWhenDropped) {
  kiln::GameObject* dialog = BuildDialog();
  ASSERT_NE(dialog, nullptr);
  auto* button = dialog->transform()->Find("panel/ok")->gameObject()->GetComponent<kiln::Button>();
  ASSERT_NE(button, nullptr);
  kiln::lua::State& lua = Lua();
  // The baseline for the counts below, read before the script adds anything.
  const long baseRefs = lua.LiveRefs();
  lua.DoString(R"(
    clicks = {}
    btn = kiln.GameObject.Find("Dialog/panel/ok"):GetComponent("Button")
    function first() clicks[#clicks + 1] = "first" end
    btn.onClick:AddListener(first)
    btn.onClick:AddListener(function() clicks[#clicks + 1] = "second" end)
  )",
               "=t");
  // Each listener holds one reference to its Lua function. The globals btn and first add none.
  EXPECT_EQ(lua.LiveRefs(), baseRefs + 2);
  EXPECT_EQ(button->onClick.listenerCount(), 2);

  EXPECT_TRUE(button->Click());
  EXPECT_THAT(Clicks(), ElementsAre("first", "second"));

  // RemoveListener drops only that function (every slot it holds) and releases it.
  lua.DoString("btn.onClick:AddListener(first) btn.onClick:RemoveListener(first)");
  // The event held first, second, first. Removing first empties both of its slots, which leaves
  // only the reference to second.
  EXPECT_EQ(lua.LiveRefs(), baseRefs + 1);
  button->Click();
  EXPECT_THAT(Clicks(), ElementsAre("second"));

  // Not interactable: the native click runs nothing. Invoke from Lua runs the listeners anyway.
  lua.DoString("btn.interactable = false");
  EXPECT_FALSE(button->interactable());
  EXPECT_FALSE(button->Click());
  lua.DoString("btn.onClick:Invoke()");
  // A single entry shows that only Invoke ran the listener. Had the native click run it too,
  // "second" would appear twice.
  EXPECT_THAT(Clicks(), ElementsAre("second"));

  // RemoveAllListeners drops native listeners too.
  int nativeCalls = 0;
  // Added from C++, so it takes no Lua reference. It captures a local by reference, and it is
  // removed before that local goes out of scope.
  button->onClick.AddListener([&] { ++nativeCalls; });
  lua.DoString("btn.onClick:RemoveAllListeners() btn.onClick:Invoke()");
  EXPECT_EQ(nativeCalls, 0);
  EXPECT_EQ(button->onClick.listenerCount(), 0);
  EXPECT_EQ(lua.LiveRefs(), baseRefs);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(KilnUiApiTest, AFailingListenerIsLoggedAndTheOthersStillRun) {
  kiln::GameObject* dialog = BuildDialog();
  auto* button = dialog->transform()->Find("panel/ok")->gameObject()->GetComponent<kiln::Button>();
  Lua().DoString(R"(
    clicks = {}
    local e = kiln.GameObject.Find("Dialog/panel/ok"):GetComponent("Button").onClick
    e:AddListener(function() error("boom") end)
    e:AddListener(function() clicks[#clicks + 1] = "after" end)
  )",
                 "=t");
  // Click reports that the button accepted the click, so a failing listener doesn't turn the
  // result false.
  EXPECT_TRUE(button->Click());
  EXPECT_THAT(Clicks(), ElementsAre("after"));
  auto errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Only the start is compared, because the traceback that follows depends on the call stack.
  EXPECT_THAT(errors[0], ::testing::StartsWith("onClick error : t:4: boom\nstack traceback:"));
}

TEST_F(KilnUiApiTest, DestroyingTheButtonReleasesItsListenersAndItsEvent) {
  kiln::GameObject* dialog = BuildDialog();
  kiln::lua::State& lua = Lua();
  const long baseRefs = lua.LiveRefs();
  // The script keeps the event in a global, which lets it outlive the button it belongs to.
  lua.DoString(R"(
    ev = kiln.GameObject.Find("Dialog/panel/ok"):GetComponent("Button").onClick
    ev:AddListener(function() end)
  )");
  EXPECT_EQ(lua.LiveRefs(), baseRefs + 1);
  engine_.DestroyImmediate(dialog);
  // Destroying the root takes the nested button with it, and its listener's reference is released
  // although ev is still held by the script.
  EXPECT_EQ(lua.LiveRefs(), baseRefs);
  // The error names the component that owned the event, not the event.
  EXPECT_EQ(Fail("ev:AddListener(print)"), "t:1: attempt to use a destroyed 'Button'");
}

TEST_F(KilnUiApiTest, ComponentsAreFoundByClassNameAndPropertiesReachTheNativeSide) {
  kiln::GameObject* dialog = BuildDialog();
  auto* title = dialog->transform()->Find("panel/title")->gameObject()->GetComponent<kiln::Text>();
  auto* panel = dialog->transform()->Find("panel")->gameObject();
  // GetComponent looks only at the object itself, so the dialog has no Button, and an unknown
  // class name gives nil, not an error. A base class name such as Graphic, or the qualified
  // kiln.Text, finds the same component, and two lookups of one component compare equal. Reading
  // anchoredPosition yields a copy, so a script must assign a whole Vector2 to move something. The
  // values 0.5 and 0.25 are exact in a float, so they can be compared directly.
  EXPECT_EQ(Eval(R"(
    local dialog = kiln.GameObject.Find("Dialog")
    local title = dialog:GetComponentInChildren("Text")
    local seen = { title.text, tostring(dialog:GetComponent("Button")),
                   tostring(dialog:GetComponent("NoSuchClass")), tostring(dialog:GetComponent("Canvas").isRootCanvas),
                   tostring(title:GetComponent("Graphic") == title), tostring(title:GetComponent("kiln.Text") == title),
                   tostring(dialog:GetComponentInChildren("Button") == kiln.GameObject.Find("Dialog/panel/ok"):GetComponent("Button")) }
    title.text = "Bye"
    title.fontSize = 30
    title.color = kiln.Color(1, 0, 0, 0.5)
    title.alignment = kiln.TextAnchor.MiddleCenter
    local rt = title.transform
    rt.anchoredPosition = kiln.Vector2(10, 20)
    rt.sizeDelta = kiln.Vector2(300, 40)
    rt.anchoredPosition.x = 99              -- a copy: changes nothing
    local image = kiln.GameObject.Find("Dialog/panel"):GetComponent("Image")
    image.fillAmount = 0.25
    image.type = kiln.ImageType.Filled
    seen[#seen + 1] = tostring(rt.anchoredPosition == kiln.Vector2(10, 20)) .. " " .. rt.sizeDelta.x
    seen[#seen + 1] = tostring(title.color == kiln.Color(1, 0, 0, 0.5)) .. " " .. title.color.a
    seen[#seen + 1] = tostring(image.rectTransform == image.transform) .. " " .. tostring(image.sprite)
    return table.concat(seen, "|")
  )"),
            "Hello|nil|nil|true|true|true|true|true 300.0|true 0.5|true nil");
  EXPECT_EQ(title->text(), "Bye");
  EXPECT_EQ(title->fontSize(), 30);
  EXPECT_EQ(title->color(), kiln::Color(1, 0, 0, 0.5f));
  EXPECT_EQ(title->alignment(), kiln::TextAnchor::MiddleCenter);
  // The transform is returned as its base type, and the anchored position and size live on
  // RectTransform.
  auto* rt = dynamic_cast<kiln::RectTransform*>(title->transform());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->anchoredPosition(), kiln::Vector2(10, 20));
  EXPECT_EQ(rt->sizeDelta(), kiln::Vector2(300, 40));
  auto* image = panel->GetComponent<kiln::Image>();
  EXPECT_EQ(image->fillAmount(), 0.25f);
  EXPECT_EQ(image->type(), kiln::Image::Type::Filled);
}

TEST_F(KilnUiApiTest, DestroyedAndUnknownMembersRaiseTheBindingTexts) {
  kiln::GameObject* dialog = BuildDialog();
  Lua().DoString(R"(
    image = kiln.GameObject.Find("Dialog/panel"):GetComponent("Image")
    text = kiln.GameObject.Find("Dialog/panel/title"):GetComponent("Text")
  )");
  // Each row pairs a snippet with its complete error text. A property error names the class that
  // declares the property, so setting color on a Text reports 'Graphic.color'. Values are checked
  // for their type before they are written.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"return image.spriteName", "t:1: 'Image' has no member 'spriteName'"},
      {"text.richText = true", "t:1: 'Text' has no member 'richText'"},
      {"image.sprite = nil", "t:1: 'Image.sprite' is read-only"},
      {"text.fontSize = 'big'",
       "t:1: invalid value for 'Text.fontSize' (number expected, got string)"},
      {"text.color = kiln.Vector2(1, 1)",
       "t:1: invalid value for 'Graphic.color' (Color expected, got Vector2)"},
      {"return kiln.Vector2(1, 2).z", "t:1: 'Vector2' has no member 'z'"},
      {"return kiln.Color(1, 2)",
       "t:1: bad argument #3 to 'Color.new' (number expected, got no value)"},
  };
  // The snippet is streamed so that a failure shows which row it came from.
  for (const auto& c : cases) EXPECT_EQ(Fail(c.code), c.message) << c.code;

  // Only the Image component goes, not its game object, so the title below it stays alive. That is
  // why image ends up dead and text alive.
  engine_.DestroyImmediate(
      dialog->transform()->Find("panel")->gameObject()->GetComponent<kiln::Image>());
  EXPECT_EQ(Fail("return image.fillAmount"), "t:1: attempt to use a destroyed 'Image'");
  EXPECT_EQ(Fail("image:SetNativeSize()"), "t:1: attempt to use a destroyed 'Image'");
  // IsAlive accepts a destroyed component without raising, so scripts can test before they touch
  // one.
  EXPECT_EQ(Eval("return tostring(kiln.IsAlive(image)) .. ' ' .. tostring(kiln.IsAlive(text))"),
            "false true");
}

TEST_F(KilnUiApiTest, CodeBuiltObjectsAreFoundByPathToo) {
  auto* root = engine_.CreateGameObject<kiln::RectTransform>("Root");
  auto* child = engine_.CreateGameObject<kiln::RectTransform>("Go");
  // The parent must be set before the script runs, since Find resolves "Root/Go" through the
  // hierarchy.
  child->transform()->SetParent(root->transform(), false);
  auto* button = child->AddComponent<kiln::Button>();
  Lua().DoString(R"(
    clicks = {}
    local b = kiln.GameObject.Find("Root/Go"):GetComponent("Button")
    b.onClick:AddListener(function() clicks[#clicks + 1] = tostring(b.interactable) end)
  )");
  // The listener keeps b as an upvalue and reads it at click time. A button built in code starts
  // interactable, so it logs "true".
  button->Click();
  EXPECT_THAT(Clicks(), ElementsAre("true"));
}

}  // namespace
}  // namespace hearth
