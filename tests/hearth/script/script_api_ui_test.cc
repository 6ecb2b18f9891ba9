// Localization, LanguageMgr and LanguageEffect as the scripts see them.

#include <gtest/gtest.h>

#include "hearth/script/script_fixture.h"
#include "hearth/ui/language_mgr.h"
#include "hearth/ui/localization.h"

namespace hearth {
namespace {

// The reader installed here consults `files` each time it is called, so a test fills the map
// before the lookup that triggers a load. A name that is not in the map gives nullopt, which
// stands for a missing language file.
class ScriptUiApiTest : public testing::ScriptTest {
 protected:
  ScriptUiApiTest() {
    Localization::SetScriptFileReader(
        [this](const std::string& name) -> std::optional<std::string> {
          auto it = files.find(name);
          if (it == files.end()) return std::nullopt;
          return it->second;
        });
  }
  // Only the first value the chunk returns is used, so a chunk joins its results into one string.
  std::string Run(const char* chunk) { return Lua().DoString(chunk)[0].AsString(); }

  std::map<std::string, std::string> files;
};

// The first Get loads "Config.lang" and makes "lang" current, which is why the plain assignment of
// "en" is ignored. SetLanguage({"en", "lang"}) does switch: 903 comes from the English file, while
// 921 exists only in the second file and is taken from there. Format accepts separate values of
// mixed types or one table.
TEST_F(ScriptUiApiTest, LocalizationLooksUpFormatsAndSwitchesLanguages) {
  files["Config.lang"] = "903=提示\n921=已下载{0}/{1}（{2}）";
  files["Config.en"] = "903=Notice";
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

// The numeric key 7 arrives as the string "7". Inside the raw string, Lua turns `\\n` into a
// backslash and an n, which the dictionary reader then turns into the line break seen in "b\nc".
TEST_F(ScriptUiApiTest, TablesLoadersAndFlagsCrossBothWays) {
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
  // The Lua function is now called from C++: its string comes back as a value, and nil comes back
  // as an empty result.
  EXPECT_EQ(*Localization::loadFunction()("zz"), "z=1");
  EXPECT_FALSE(Localization::loadFunction()("other"));
}

TEST_F(ScriptUiApiTest, LanguageMgrIsDrivenThroughInst) {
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
  EXPECT_EQ(LanguageMgr::Inst().languageType(), 2);
}

}  // namespace
}  // namespace hearth
