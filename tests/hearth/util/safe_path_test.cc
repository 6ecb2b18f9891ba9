/*
 * Runs two path guards over tables of accepted and refused strings. One judges a relative name
 * alone; the other judges a full path against its root and returns an optional problem, so nullopt
 * means accepted.
 */
#include "hearth/util/safe_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hearth {
namespace {

TEST(SafePath, AcceptsOnlyNamesThatStayInsideTheirRoot) {
  for (const char* ok : {"a", "lua/game.kiln3d", "Android/ver", "a.b/c..d/e", "中文/文件"})
    EXPECT_TRUE(IsSafeRelativePath(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/", "..",
                          "a\\..\\b", "C:/x", "c:x"})
    EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
  // The length is explicit because a plain literal would end at the NUL and test just "a", which
  // is accepted.
  EXPECT_FALSE(IsSafeRelativePath(std::string_view("a\0b", 3)));
}

// A checked name with text appended (a partial file's suffix) is checked again as a whole.
TEST(SafePath, JoinedPathsStayUnderTheirRoot) {
  const std::string root = "/data/up/";
  // Length alone is grounds for refusal: this 300-character part and the 5000-character one below
  // both stay under the root.
  const std::string longPart(300, 'n');
  for (const std::string ok : {"/data/up/a", "/data/up/a/b.kiln3d.tmp0a1b2c3d", "/data/up/x y"})
    EXPECT_EQ(JoinedPathProblem(root, ok), std::nullopt) << ok;
  for (const std::string& bad :
       std::vector<std::string>{"/data/up/a.tmp/../../victim/X", "/data/upx/a", "/data/up",
                                "/data/up/", "/other/a", "/data/up//a", "/data/up/a/./b",
                                "/data/up/" + longPart, "/data/up/" + std::string(5000, 'a')})
    EXPECT_NE(JoinedPathProblem(root, bad), std::nullopt) << bad.substr(0, 40);
  // A root works without its trailing slash, but an empty root is refused.
  EXPECT_EQ(JoinedPathProblem("/data/up", "/data/up/a"), std::nullopt);
  EXPECT_NE(JoinedPathProblem("", "a"), std::nullopt);
}
}  // namespace
}  // namespace hearth
