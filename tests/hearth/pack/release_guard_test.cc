// What a rebuild compares with the last build: the names whose entry changed, found side by
// side while the two lists agree and by name after the first that does not.

#include "hearth-pack/release_guard.h"

#include <gtest/gtest.h>

namespace hearth::test {
namespace {

using pack::ChangedFiles;
using pack::ServedState;
using Names = std::vector<std::string>;

ServedState State(std::vector<std::pair<std::string, std::string>> files) {
  return {1, std::move(files)};
}

TEST(ReleaseGuardTest, ChangedFilesNamesEveryChangedAddedAndRemovedFileOnce) {
  const ServedState last = State({{"a", "1 x"}, {"b", "2 x"}, {"c", "3 x"}, {"d", "4 x"}});
  struct Case {
    const char* what;
    ServedState now;
    Names changed;
  };
  const Case kCases[] = {
      {"the same", last, {}},
      {"one changed", State({{"a", "1 x"}, {"b", "2 y"}, {"c", "3 x"}, {"d", "4 x"}}), {"b"}},
      {"one added in the middle, a later one changed",
       State({{"a", "1 x"}, {"ab", "9 x"}, {"b", "2 x"}, {"c", "3 x"}, {"d", "5 x"}}),
       {"ab", "d"}},
      {"one removed, the last changed",
       State({{"a", "1 x"}, {"c", "3 x"}, {"d", "4 y"}}),
       {"b", "d"}},
      {"reordered only", State({{"d", "4 x"}, {"c", "3 x"}, {"b", "2 x"}, {"a", "1 x"}}), {}},
      {"emptied", State({}), {"a", "b", "c", "d"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ChangedFiles(last, c.now), c.changed) << c.what;
    EXPECT_EQ(ChangedFiles(c.now, last), c.changed) << c.what << ", the other way";
  }
}

}  // namespace
}  // namespace hearth::test
