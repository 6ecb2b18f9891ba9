#include "hearth/update/version_info.h"

#include <gtest/gtest.h>

#include "hearth/update/versions.h"
#include "test_support.h"

namespace {

using namespace hearth::resfw;

struct Case {
  const char* what;
  std::string text;
  std::vector<std::pair<std::string, std::int32_t>> pairs;
  // Independent of pairs: a row may expect both, as reading stops at the bad line and keeps the
  // earlier entries. An empty value also stops reading, but without an error.
  bool error;
};

TEST(VersionInfoFormat, ReadingRules) {
  const Case cases[] = {
      {"plain", "res=5\ndll=3\n", {{"res", 5}, {"dll", 3}}, false},
      {"empty line is a parse error", "res=5\n\ndll=3\n", {{"res", 5}}, true},
      {"empty value stops silently", "res=\ndll=3\n", {}, false},
      {"empty value after pairs", "res=1\ndll=\napk0=2\n", {{"res", 1}}, false},
      {"value up to a second =", "res=7=9\n", {{"res", 7}}, false},
      {"empty value before a second =", "res==9\ndll=1\n", {}, false},
      {"not a number", "res=5\ndll=x\napk0=1\n", {{"res", 5}}, true},
      {"out of int32", "res=2147483648\n", {}, true},
      {"negative and signs", "a=-3\nb=+4\n", {{"a", -3}, {"b", 4}}, false},
      {"later duplicate replaces in place",
       "res=1\ndll=2\nres=3\n",
       {{"res", 3}, {"dll", 2}},
       false},
      {"byte-order mark and CR LF",
       "\xEF\xBB\xBFres=5\r\ndll=3\r\n",
       {{"res", 5}, {"dll", 3}},
       false},
      {"no final line feed", "res=5", {{"res", 5}}, false},
      {"line without =", "res=5\nupdateStep\n", {{"res", 5}}, true},
      {"empty file", "", {}, false},
  };
  for (const auto& c : cases) {
    auto r = ParseVersionInfo(c.text);
    EXPECT_EQ(r.info.pairs(), c.pairs) << c.what;
    EXPECT_EQ(!r.status, c.error) << c.what;
  }
}

TEST(VersionInfoFormat, WritesPairsInFirstAddedOrder) {
  VersionInfo v;
  v.Set("res", 4);
  v.Set("dll", 2);
  // Setting a key again changes its value in place: res goes from 4 to 5 and is still written
  // first.
  v.Set("res", 5);
  v.Set("apk0", 1);
  EXPECT_EQ(VersionInfoText(v), "res=5\ndll=2\napk0=1\n");
  EXPECT_EQ(ParseVersionInfo(VersionInfoText(v)).info, v);
  EXPECT_EQ(v.ValueOr0("updateStep"), 0);
}

using VersionInfoFiles = hearth::test::UpdateTest;

TEST_F(VersionInfoFiles, GetVersionInfoLogsTheParseErrorWithThePath) {
  Write("version", "res=5\n\ndll=3\n");
  auto v = Versions::GetVersionInfo(Root(), false);
  EXPECT_EQ(v.pairs(), (std::vector<std::pair<std::string, std::int32_t>>{{"res", 5}}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "版本数据解析失败:" + Path("version"));

  // An empty value and an absent file both give an empty result without logging, so the count
  // stays at the one error from above.
  Write("other", "res=\n");
  EXPECT_TRUE(Versions::GetVersionInfo(Path("other"), true).empty());
  EXPECT_TRUE(Versions::GetVersionInfo(Path("missing"), true).empty());
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(VersionInfoFiles, UpdateVersionInfoReplacesTheFileWhole) {
  Write("version", "res=1\ndll=1\nold=1\n");
  VersionInfo v;
  v.Set("res", 9);
  v.Set("updateStep", 2);
  Versions::UpdateVersionInfo(v, Root());
  // The old dll and old entries are gone, since writing replaces the file and does not merge into
  // it.
  EXPECT_EQ(Read("version"), "res=9\nupdateStep=2\n");
  EXPECT_EQ(Versions::GetVersionInfo(dir.string(), false), v);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"version"}));
  // A directory that cannot take the file raises, and leaves nothing behind.
  EXPECT_THROW(Versions::UpdateVersionInfo(v, Path("no/such/dir")), std::system_error);
}

}  // namespace
