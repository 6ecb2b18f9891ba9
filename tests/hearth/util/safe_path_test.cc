/*
 * Runs accepted and refused relative paths through the path check.
 */
#include "hearth/util/safe_path.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(SafePath, AcceptsOnlyNamesThatStayInsideTheirRoot) {
  for (const char* ok : {"a", "lua/game.kiln3d", "Android/ver", "a.b/c..d/e", "中文/文件"})
    EXPECT_TRUE(IsSafeRelativePath(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/", "..",
                          "a\\..\\b", "C:/x", "c:x"})
    EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
  // The explicit length of 3 keeps the NUL and the "b" inside the view; without it the view would
  // be just "a", which is accepted.
  EXPECT_FALSE(IsSafeRelativePath(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace hearth
