/*
 * Checks how LanguageMgr stores the language number, derives a directory from it and picks image
 * names. The engine's preferences hold the number under "language_key"; the image lists are set
 * through InitLanguageImages and consulted by GetLanguageImages together with the current number.
 */
#include "hearth/ui/language_mgr.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine_fixture.h"
#include "kiln/core/key_value_store.h"

namespace hearth {
namespace {

class LanguageMgrTest : public kiln::testing::EngineTest {
 protected:
  Runtime runtime_{engine_};
};

// The preference is written before the first Inst() so that the manager picks up 3 when it is
// created. The separately constructed manager at the end reads 2 from the same store.
TEST_F(LanguageMgrTest, TheNumberIsPersistedAndReadBackByTheNextInstance) {
  engine_.prefs().SetInt("language_key", 3);
  LanguageMgr& mgr = LanguageMgr::Inst();
  EXPECT_EQ(mgr.languageType(), 3);
  EXPECT_EQ(mgr.GetLanguageDir(), "");  // computed only on assignment
  mgr.languageType(2);
  EXPECT_EQ(mgr.GetLanguageDir(), "/language_2");
  EXPECT_EQ(engine_.prefs().GetInt("language_key"), 2);
  EXPECT_EQ(&LanguageMgr::Inst(), &mgr);
  EXPECT_EQ(LanguageMgr().languageType(), 2);
}

TEST_F(LanguageMgrTest, DirectoryByType) {
  for (auto [type, dir] : std::vector<std::pair<int, std::string>>{
           {-1, ""}, {0, ""}, {1, "/language_1"}, {12, "/language_12"}})
    EXPECT_EQ(LanguageMgr::GetLanguageDirByType(type), dir) << type;
}

TEST_F(LanguageMgrTest, ImageVariantChoice) {
  LanguageMgr& mgr = LanguageMgr::Inst();
  // Blanks around entries are trimmed, so " icon " answers to "icon", and the repeated "x" does no
  // harm.
  mgr.InitLanguageImages(std::vector<std::string>{" icon ", "x", "x"},
                         std::vector<std::string>{"icon_lang_2\t", "icon_lang_3"});
  struct Case {
    int language;
    std::string name, expected;
  };
  // A variant is chosen when the name is a listed key and name + "_lang_" + number is a listed
  // file; otherwise the name comes back unchanged. Numbers of 0 and below keep the base name.
  for (const Case& c : std::vector<Case>{{2, "icon", "icon_lang_2"},
                                         {3, "icon", "icon_lang_3"},
                                         {2, "x", "x"},  // listed, but no such file
                                         {2, "other", "other"},
                                         {2, "", ""},
                                         {0, "icon", "icon"},
                                         {-1, "icon", "icon"}}) {
    mgr.languageType(c.language);
    EXPECT_EQ(mgr.GetLanguageImages(c.name), c.expected) << c.language << " " << c.name;
  }
}

TEST_F(LanguageMgrTest, ListsWithoutFilesDropBothAndTheEmptyFormChangesNothing) {
  LanguageMgr& mgr = LanguageMgr::Inst();
  mgr.languageType(2);
  mgr.InitLanguageImages(std::vector<std::string>{"icon"}, std::vector<std::string>{"icon_lang_2"});
  mgr.InitLanguageImages();
  EXPECT_EQ(mgr.GetLanguageImages("icon"), "icon_lang_2");
  // Keys passed with nullopt for the files clear both lists, unlike the call without arguments,
  // which keeps them.
  mgr.InitLanguageImages(std::vector<std::string>{"icon"}, std::nullopt);
  EXPECT_FALSE(mgr.languageImagesKeys());
  EXPECT_FALSE(mgr.languageImagesFiles());
  EXPECT_EQ(mgr.GetLanguageImages("icon"), "icon");
}

}  // namespace
}  // namespace hearth
