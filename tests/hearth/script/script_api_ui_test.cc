// Localization, LanguageMgr, LanguageEffect, EventTriggerListener, the text and image widgets
// and ChatLinkListener as the scripts see them.

#include <gtest/gtest.h>

#include "hearth/script/script_fixture.h"
#include "hearth/ui/event_trigger_listener.h"
#include "hearth/ui/language_mgr.h"
#include "hearth/ui/localization.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

// Script files by name, each read recorded when asked to.
class FileTable final : public ScriptFileReader {
 public:
  // Both the map and the read log are held by reference or pointer, so they must outlive the
  // reader. In return, entries a test adds after construction are visible to the next Read.
  explicit FileTable(const std::map<std::string, std::string>& files,
                     std::vector<std::string>* reads = nullptr)
      : files_(files), reads_(reads) {}
  std::optional<std::string> Read(const std::string& name) override {
    // The name is recorded before the lookup, so a request for an absent file shows up in the log
    // as well.
    if (reads_) reads_->push_back(name);
    auto it = files_.find(name);
    // An unknown name gives nullopt, which a caller can tell apart from a file that exists but is
    // empty.
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::map<std::string, std::string>& files_;
  std::vector<std::string>* reads_;
};

// Runs Lua chunks against the bound UI classes and compares the one string each chunk returns.
// Values that a script sets are then read back through the C++ side, to show that both work on the
// same state.
class ScriptUiApiTest : public testing::ScriptTest {
 protected:
  // The constructor body runs once the files member exists, so the reader can bind to it while it
  // is still empty. Tests fill the map before the first lookup that needs it.
  ScriptUiApiTest() { Localization::InstallScriptFileReader(std::make_shared<FileTable>(files)); }
  // Only the first result is read, so each chunk has to return at least one value. That is why
  // chunks run just for their effects end with an empty string.
  std::string Run(const char* chunk) { return Lua().DoString(chunk)[0].AsString(); }

  std::map<std::string, std::string> files;
};

TEST_F(ScriptUiApiTest, LocalizationLooksUpFormatsAndSwitchesLanguages) {
  // The key 921 exists only in the "lang" file, while 903 is in both. This lets the last lookups
  // show a fallback from one language to the next.
  files["Config.lang"] = "903=提示\n921=已下载{0}/{1}（{2}）";
  files["Config.en"] = "903=Notice";
  // Format accepts its arguments either loose or as one Lua table, and turns numbers and booleans
  // into text: "1KB", 2, true become 1KB/2（true）. Assigning L.language while "lang" is current
  // leaves 903 as 提示. SetLanguage({"en", "lang"}) does switch: 903 now comes from "en", 921 still
  // comes from "lang", and the reported language is the first in the list.
  EXPECT_EQ(Run(R"(
    local L = hearth.Localization
    local out = { L.Get("903"), L.GetText("missing"), L.Format("921", "1KB", 2, true),
                  L.Format("921", {"a", "b", "c"}), L.language, tostring(L.instance == L) }
    L.language = "en"            -- a language is current: no effect
    out[#out + 1] = L.Get("903")
    L.SetLanguage({"en", "lang"})
    out[#out + 1] = L.Get("903") .. " " .. L.Get("921") .. " " .. L.language
    return table.concat(out, "|")
  )"),
            "提示|missing|已下载1KB/2（true）|已下载a/b（c）|lang|true|提示|"
            "Notice 已下载{0}/{1}（{2}） en");
}

TEST_F(ScriptUiApiTest, TablesLoadersAndFlagsCrossBothWays) {
  // The numeric Lua key 7 is read back as the string "7", since the table's keys are text on the
  // C++ side. In the "bytes" call Lua turns the doubled backslash into one, so the parser receives
  // a backslash followed by n and makes the line break seen in the expected text. After
  // mOldDictionary is assigned, localizationHasBeenSet reads false until the script sets it.
  EXPECT_EQ(Run(R"(
    local L = hearth.Localization
    L.Set("mine", {k = "v", [7] = "seven"})
    local seen = L.mOldDictionary.k .. L.mOldDictionary["7"] .. " " .. L.language
    L.Set("bytes", "a = b\\nc")
    seen = seen .. " " .. L.Get("a")
    L.mOldDictionary = {x = "y"}
    seen = seen .. " " .. L.Get("x") .. " " .. tostring(L.localizationHasBeenSet)
    L.localizationHasBeenSet = true
    L.loadFunction = function(name) return name == "zz" and "z=1" or nil end
    seen = seen .. " " .. tostring(L.localizationHasBeenSet) .. " " .. tostring(L.TestLoadFunction("none"))
    return seen
  )"),
            "vseven mine b\nc y false true nil");
  // The Lua function is called here as a C++ one: its string result arrives as an optional holding
  // the text.
  EXPECT_EQ(*Localization::loadFunction()("zz"), "z=1");
  // For other names the Lua function returns nil, which arrives as an empty optional.
  EXPECT_FALSE(Localization::loadFunction()("other"));
}

TEST_F(ScriptUiApiTest, LanguageMgrIsDrivenThroughInst) {
  // With languageType 2, "icon" finds its file "icon_lang_2", while "x" has none and comes back
  // unchanged. Calling InitLanguageImages without an argument keeps the earlier mapping, but a
  // table with keys and no files drops it, so "icon" then returns itself.
  EXPECT_EQ(Run(R"(
    local M = hearth.LanguageMgr.Inst
    M.languageType = 2
    M:InitLanguageImages({keys = {"icon", "x"}, files = {"icon_lang_2"}})
    local a = M:GetLanguageImages("icon") .. " " .. M:GetLanguageImages("x") .. " " .. M:GetLanguageDir()
    M:InitLanguageImages()
    local b = M:GetLanguageImages("icon")
    M:InitLanguageImages({keys = {"icon"}})
    hearth.LanguageEffect.SwitchLanguageNotice(false)
    return a .. " " .. b .. " " .. M:GetLanguageImages("icon") .. " " .. M:GetLanguageDirByType(3)
  )"),
            "icon_lang_2 x /language_2 icon_lang_2 icon /language_3");
  // The script's Inst and the C++ Inst() are one object, so the assigned type is visible here.
  EXPECT_EQ(LanguageMgr::Inst().languageType(), 2);
}

// Canvas (800 × 600) with "panel" (0, 0, 200 × 200) and, on it, the button "ok" (0, 0,
// 50 × 50); taps injected as touches.
TEST_F(ScriptUiApiTest, EventTriggerListenerFromLua) {
  engine_.screen() = {800, 600};
  engine_.CreateGameObject("EventSystem")->AddComponent<kiln::EventSystem>();
  auto* canvas = engine_.CreateGameObject<kiln::RectTransform>("Canvas");
  canvas->AddComponent<kiln::Canvas>();
  // With anchors and pivot all at (0, 0), a box's lower left corner sits on its parent's, so the
  // tap coordinates below can be read straight from the sizes.
  auto box = [&](kiln::GameObject* parent, const char* name, float size) {
    auto* go = engine_.CreateGameObject<kiln::RectTransform>(name);
    auto* rt = dynamic_cast<kiln::RectTransform*>(go->transform());
    rt->SetParent(parent->transform(), false);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({size, size});
    go->AddComponent<kiln::Image>();
    return go;
  };
  // The inner call returns the panel, which becomes the parent of "ok". Having a Button makes "ok"
  // take the other path through AddClick, where handlers get no event data.
  box(box(canvas, "panel", 200), "ok", 50)->AddComponent<kiln::Button>();
  // Press and release need a frame each: a touch begun and ended before one step would not be seen
  // as two separate states.
  auto tap = [&](kiln::Vector2 at) {
    input_.BeginTouch(0, at);
    Frame();
    input_.EndTouch(0);
    Frame();
  };

  // The table calls is deliberately a global: it has to survive until a later Run reads it, and
  // the handlers append to it in between.
  Run(R"(
    calls = {}
    local L = hearth.EventTriggerListener
    local panel = kiln.GameObject.Find("Canvas/panel")
    L.AddClick(panel.transform, function(go, data)
      calls[#calls + 1] = go.name .. " at " .. data.position.x
    end)
    L.AddClick(kiln.GameObject.Find("Canvas/panel/ok"), function(go, data)
      calls[#calls + 1] = go.name .. " " .. tostring(data)
    end)
    L.Get(panel).onDown = function(go, data) calls[#calls + 1] = "down " .. data.pressPosition.y end
    return ""
  )");
  // x = 150 lies beyond the 50 wide button, so the panel takes both the press and the click: "down
  // 20.0", then "panel at 150.0".
  tap({150, 20});
  // This point is on the button, which covers the panel there. Only "ok nil" is added, with no
  // second "down" from the panel.
  tap({20, 20});
  EXPECT_EQ(Run("return table.concat(calls, ', ')"), "down 20.0, panel at 150.0, ok nil");
  // At (20, 20) both objects are hit, topmost first, and ignoring "ok" leaves the panel. A point
  // with no hit gives nil instead of an empty table. CanClickGo is false for the panel until "ok"
  // is ignored, and CanClick at x = 150 is true because the button does not reach that far. The
  // long decimal is the float 0.01 widened to Lua's double.
  EXPECT_EQ(
      Run(R"(
    local L = hearth.EventTriggerListener
    local at = kiln.Vector2(20, 20)
    local names = L.GetClickUiNames(at, {"ok"})
    local panel = kiln.GameObject.Find("Canvas/panel")
    return table.concat(L.GetClickUiNames(at), " ") .. " | " .. table.concat(names, " ") .. " | " ..
        tostring(L.GetClickUiNames(kiln.Vector2(700, 500))) .. " | " ..
        tostring(L.CanClickGo(panel, at)) .. " " .. tostring(L.CanClickGo(panel, at, {"ok"})) ..
        " " .. tostring(L.Get(panel):CanClick(kiln.Vector2(150, 20))) .. " | " ..
        hearth.Utility.GetGameObjectPath(panel) .. " " .. L.TestLongTime
  )"),
      "/Canvas/panel/ok /Canvas/panel | /Canvas/panel | nil | false true true | /Canvas/panel "
      "0.0099999997764826");
  Run("hearth.EventTriggerListener.TestLongTime = 0.5 return ''");
  EXPECT_EQ(EventTriggerListener::TestLongTime(), 0.5f);

  // A handler called by a script with data of its own, or with none.
  EXPECT_EQ(Run(R"(
    local l = hearth.EventTriggerListener.Get(kiln.GameObject.Find("Canvas/panel"))
    local seen = {}
    l.onEnter = function(go, d) seen[#seen + 1] = d.position.x end
    local d = kiln.PointerEventData()
    d.position = kiln.Vector2(7, 8)
    l:OnPointerEnter(d)
    l:OnPointerEnter()
    l.onEnter = nil
    l:OnPointerEnter(d)
    return table.concat(seen, " ")
  )"),
            "7.0 0.0");
  // Logged errors do not fail a test by themselves, as the fixture merely collects them, so the
  // list has to be checked explicitly.
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScriptUiApiTest, TextExFromLua) {
  Localization::Set("en", std::make_shared<TextTable>(TextTable{{"901", "Update"}}));
  // Setting KeyString alone leaves the text as it was, and so does OnLocalize while IsOpenLocalize
  // is false. Switching that flag on replaces "plain" with the entry for 901 without a further
  // OnLocalize call.
  EXPECT_EQ(Run(R"(
    local t = hearth.TextEx()
    t.text = "plain"
    local before = t.text
    t.KeyString = "901"
    t:OnLocalize()  -- not localized yet: no change
    local still = t.text
    t.IsOpenLocalize = true
    t.m_characterSpacing = 2
    return before .. " " .. still .. " " .. t.text .. " " .. t.m_characterSpacing .. " " ..
        tostring(t.gameObject.name)
  )"),
            "plain plain Update 2.0 TextEx");
  EXPECT_TRUE(TakeErrors().empty());
}

// The text effects and ImageEx as scripts reach them: the outline's values under both names.
TEST_F(ScriptUiApiTest, TextEffectsAndImageExFromLua) {
  // Width and colour are written through the short names and read through OutlineWidth and
  // OutlineColor. ClearOutlineMat, SetGraying with one or two arguments, and Unload have no result
  // to compare, so the error log checked below is what covers them.
  EXPECT_EQ(Run(R"(
    local o = hearth.OutlineEx()
    o.width = 3
    o.color = kiln.Color(1, 0, 0, 0.5)
    local g = hearth.FontGradient()
    g.topColor = kiln.Color(0, 1, 0, 1)
    hearth.OutlineEx.ClearOutlineMat(true)
    local i = hearth.ImageEx()
    i:SetGraying(true, false)
    i:SetGraying(false)
    i:Unload()
    return o.OutlineWidth .. " " .. o.OutlineColor.r .. " " .. o.OutlineColor.a .. " " ..
        g.topColor.g .. " " .. tostring(i.gameObject.name)
  )"),
            "3.0 1.0 0.5 1.0 ImageEx");
  EXPECT_TRUE(TakeErrors().empty());
}

// A drag the script passes through a prefab's listener moves the list it found; with isDown the
// drag itself is not passed on.
TEST_F(ScriptUiApiTest, ChatLinkListenerFromLua) {
  // The prefab names its components by type string, so the types have to be registered before it
  // is instantiated.
  kiln::ComponentRegistry registry;
  RegisterUiComponents(registry);
  // The listener's references are paths from its own object: ".." is the cell, and "../../.."
  // climbs through cell and content to the list.
  kiln::TreeAsset prefab("Chat", kiln::AssetType::Prefab, R"({
    "name": "Chat", "components": [{"type": "Canvas"}],
    "children": [
      {"name": "list", "components": [{"type": "Image"},
        {"type": "ScrollRect", "fields": {"content": "content", "horizontal": false,
          "inertia": false, "movementType": "Unrestricted"}}],
       "children": [{"name": "content", "components": [
         {"type": "RectTransform", "fields": {"sizeDelta": [100, 400]}}],
        "children": [{"name": "cell", "children": [{"name": "link", "components": [
          {"type": "Image"}, {"type": "ChatLinkListener", "fields": {"cell": "..", "Scroll": "../../.."}}]}]}]}]}]})");
  ASSERT_NE(InstantiateUiPrefab(engine_, registry, prefab, nullptr), nullptr);
  engine_.Step();
  // The first drag moves the content by 30. With isDown set, the second would have added 50, yet
  // the position stays at 30. thisCirScrollRect is nil because the prefab's list carries no grid.
  EXPECT_EQ(Run(R"(
    local l = kiln.GameObject.Find("Chat/list/content/cell/link"):GetComponent("ChatLinkListener")
    local sr = kiln.GameObject.Find("Chat/list"):GetComponent("ScrollRect")
    local function drag(dy)
      local d = kiln.PointerEventData()
      d.position = kiln.Vector2(0, 0)
      l:OnBeginDrag(d)
      d.position = kiln.Vector2(0, dy)
      l:OnDrag(d)
      l:OnEndDrag(d)
      return sr.content.anchoredPosition.y
    end
    local first = drag(30)
    l.isDown = true
    local second = drag(50)
    l:OnPointerClick()
    return tostring(l.Scroll == sr) .. " " .. l.cell.name .. " " .. tostring(l.thisCirScrollRect)
        .. " " .. first .. " " .. second .. " " .. hearth.e_Direction.Vertical .. " " ..
        hearth.e_Direction.Horizontal
  )"),
            "true cell nil 30.0 30.0 1 0");
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace hearth
