/*
 * Checks how Localization loads language files, keeps the current table and answers lookups from
 * it. The first lookup loads the stored language, or "lang" when none is stored; SetLanguage and
 * Set replace the table directly. The fixture serves files from a map and records each read, so
 * tests can tell a fresh load from a table already in memory. The language name is also written to
 * the key-value store under "Language".
 */
#include "hearth/ui/localization.h"

#include <gtest/gtest.h>

#include "hearth/ui/localization_fixture.h"
#include "hearth/ui/localization_manager.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/key_value_store.h"

namespace hearth::test {
namespace {

TEST_F(LocalizationTest, FirstLookupLoadsTheStoredLanguageOnce) {
  files["Config.lang"] = "901=正在准备下载列表";
  files["Config.en"] = "901=Preparing the download list";
  EXPECT_EQ(Localization::Get("901"), "正在准备下载列表");
  EXPECT_EQ(Localization::Get("901"), "正在准备下载列表");
  EXPECT_EQ(reads, std::vector<std::string>{"Config.lang"});
  EXPECT_EQ(Localization::language(), "lang");
  EXPECT_EQ(store().GetString("Language"), "lang");
}

// The store is filled before the first lookup, because that lookup decides which language is
// loaded.
TEST_F(LocalizationTest, AStoredLanguageOtherThanTheDefaultIsTheOneLoaded) {
  files["Config.en"] = "901=Preparing the download list";
  store().SetString("Language", "en");
  EXPECT_EQ(Localization::GetText("901"), "Preparing the download list");
  EXPECT_EQ(Localization::language(), "en");
}

// The mobile text is a separate entry whose key is the plain key followed by " Mobile", so "k"
// finds "k Mobile" first. A key with no entry reads as itself, the empty key included.
TEST_F(LocalizationTest, LookupPrefersTheMobileTextThenTheTextThenTheKey) {
  Localization::Set("x", std::string_view("k=plain\nk Mobile=mobile\nonly=text"));
  for (auto [key, expected] : std::vector<std::pair<std::string, std::string>>{
           {"k", "mobile"}, {"only", "text"}, {"missing", "missing"}, {"", ""}})
    EXPECT_EQ(Localization::Get(key), expected) << key;
  EXPECT_EQ(Localization::Localize("k"), "mobile");
}

// Both files hold "k" and the one from "a" stays because "a" is named first; "b" only adds what is
// absent. The first name becomes the language, and two files still cause a single broadcast.
TEST_F(LocalizationTest, SetLanguageMergesTheFilesWithTheEarlierOneWinningAndBroadcasts) {
  files["Config.a"] = "k=from a\nonlyA=1";
  files["Config.b"] = "k=from b\nonlyB=2";
  int broadcasts = 0;
  auto sub = LocalizationManager::OnLocalize().Subscribe([&] { ++broadcasts; });
  Localization::SetLanguage({"a", "b"});
  EXPECT_EQ(*Localization::mOldDictionary(),
            (TextTable{{"k", "from a"}, {"onlyA", "1"}, {"onlyB", "2"}}));
  EXPECT_EQ(Localization::language(), "a");
  EXPECT_EQ(store().GetString("Language"), "a");
  EXPECT_EQ(Localization::mLanguages(), std::vector<std::string>{"a"});
  EXPECT_EQ(broadcasts, 1);
}

TEST_F(LocalizationTest, SetLanguageReadsThroughTheScriptLoaderWhateverLoadFunctionIs) {
  files["Config.lang"] = "k=script";
  // If SetLanguage used this function, the lookup would give "custom".
  Localization::loadFunction() = [](const std::string&) { return std::string("k=custom"); };
  Localization::SetLanguage({"lang"});
  EXPECT_EQ(Localization::Get("k"), "script");
}

// The old table is emptied in place, so anyone still holding the shared pointer sees it empty.
// mLanguages keeps both names in the order they became current.
TEST_F(LocalizationTest, SetLanguageSwitchesFromACurrentLanguageAndEmptiesTheOldTable) {
  auto old = std::make_shared<TextTable>(TextTable{{"k", "old"}});
  Localization::Set("old", old);
  files["Config.lang"] = "k=new";
  Localization::SetLanguage({"lang"});
  EXPECT_TRUE(old->empty());
  EXPECT_EQ(Localization::language(), "lang");
  EXPECT_EQ(Localization::Get("k"), "new");
  EXPECT_EQ(Localization::mLanguages(), (std::vector<std::string>{"old", "lang"}));
}

TEST_F(LocalizationTest, AssigningTheLanguageWhileOneIsCurrentChangesNothing) {
  files["Config.lang"] = "k=lang";
  files["Config.other"] = "k=other";
  Localization::SetLanguage({"lang"});
  // Clearing the record leaves only reads caused by the assignment, of which there must be none.
  reads.clear();
  Localization::language("other");
  EXPECT_EQ(Localization::language(), "lang");
  EXPECT_EQ(Localization::Get("k"), "lang");
  EXPECT_TRUE(reads.empty());
}

// The flag is raised first so that the false seen later is known to come from Set. Passing the
// same table twice must neither empty it nor list "x" a second time.
TEST_F(LocalizationTest, SetKeepsTheGivenTableAndClearsTheSetFlag) {
  auto table = std::make_shared<TextTable>(TextTable{{"k", "v"}});
  Localization::localizationHasBeenSet() = true;
  Localization::Set("x", table);
  Localization::Set("x", table);
  EXPECT_EQ(Localization::mOldDictionary().get(), table.get());
  EXPECT_FALSE(Localization::localizationHasBeenSet());
  EXPECT_EQ(store().GetString("Language"), "x");
  EXPECT_EQ(Localization::mLanguages(), std::vector<std::string>{"x"});
  // A lookup then finds a language current and loads nothing.
  EXPECT_EQ(Localization::Get("k"), "v");
  EXPECT_TRUE(reads.empty());
}

// A missing file still makes "lang" current with an empty table, so later lookups do not try to
// load again. Only an explicit SetLanguage reads the file that has since appeared.
TEST_F(LocalizationTest, WithoutAnyLanguageFileKeysReadAsThemselves) {
  EXPECT_EQ(Localization::Get("903"), "903");
  EXPECT_EQ(Localization::language(), "lang");
  EXPECT_TRUE(Localization::mOldDictionary()->empty());
  // The file arriving later does not change the current language's table by itself.
  files["Config.lang"] = "903=提示";
  EXPECT_EQ(Localization::Get("903"), "903");
  Localization::SetLanguage({"lang"});
  EXPECT_EQ(Localization::Get("903"), "提示");
}

// The load triggered by a lookup goes through loadFunction, so clearing it keeps the reader from
// being asked at all.
TEST_F(LocalizationTest, WithoutALoadFunctionTheLanguageSetterFindsNoFile) {
  files["Config.lang"] = "k=v";
  Localization::loadFunction() = nullptr;
  EXPECT_EQ(Localization::Get("k"), "k");
  EXPECT_TRUE(reads.empty());
}

TEST_F(LocalizationTest, LoadTakesTheAssetNameAsTheLanguage) {
  kiln::TextAsset asset("cn", std::vector<std::uint8_t>{'k', '=', 'v'});
  Localization::Load(asset);
  EXPECT_EQ(Localization::language(), "cn");
  EXPECT_EQ(Localization::Get("k"), "v");
}

// langKeyDic is filled apart from the lookup table. The second call adds "j" but keeps "1" for
// "k", as the first text stays.
TEST_F(LocalizationTest, SetKeyLangKeepsTextsAlreadyThereAndLeavesTheTableAlone) {
  files["Config.a"] = "k=1";
  files["Config.b"] = "k=2\nj=3";
  Localization::Set("x", std::string_view("t=table"));
  Localization::SetKeyLang({"a"});
  Localization::SetKeyLang({"b"});
  EXPECT_EQ(Localization::langKeyDic(), (TextTable{{"j", "3"}, {"k", "1"}}));
  EXPECT_EQ(*Localization::mOldDictionary(), (TextTable{{"t", "table"}}));
}

TEST_F(LocalizationTest, FormatFillsPlaceholdersFromTheLookedUpText) {
  Localization::Set("x", std::string_view("921=已下载 {0}/{1}，速度 {2}\n"
                                          "mix={{0}} {0:N2} {1,5} {3} {x} {"));
  EXPECT_EQ(Localization::Format("921", {"1.0MB", "2.0MB", "300KB/s"}),
            "已下载 1.0MB/2.0MB，速度 300KB/s");
  // Doubled braces give literal ones, so {{0}} reads {0}. The format in {0:N2} and the width in
  // {1,5} do not alter the strings. {3} has no argument, and it stays as written, as do {x} and
  // the lone brace.
  EXPECT_EQ(Localization::Format("mix", {"a", "b"}), "{0} a b {3} {x} {");
  // The key has no entry, so the lookup gives the key itself and its placeholder is filled.
  EXPECT_EQ(Localization::Format("none {0}", {"p"}), "none p");
}

}  // namespace
}  // namespace hearth::test
