/*
 * Checks the string caches kept per runtime: flat maps keyed by string or integer, two-level maps,
 * and number texts that are built on demand. Lookups return a pointer that is null when nothing is
 * stored, so hits are dereferenced and misses compared with nullptr. Much of the work is on the
 * clear rules, where certain key values mean "all" instead of one entry.
 */
#include "hearth/util/string_cache.h"

#include <gtest/gtest.h>

#include <limits>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

// For the integer-keyed maps this value is the "clear everything" key, not an ordinary entry to
// remove.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class StringCacheTest : public ::testing::Test {
 protected:
  kiln::Log log;
  Runtime rt{log};
  // Declared after rt because Instance() answers for the current runtime, which must exist by
  // then.
  StringCache& cache = StringCache::Instance();
};

TEST_F(StringCacheTest, InstanceBelongsToTheCurrentRuntime) {
  cache.SetStringCache("k", "v");
  EXPECT_EQ(&StringCache::Instance(), &cache);
  {
    // The inner runtime becomes current with a cache of its own, so "k" is missing there. When it
    // goes out of scope, the outer runtime and its entry are current again.
    Runtime inner(log);
    EXPECT_EQ(StringCache::Instance().GetStringCache("k"), nullptr);
  }
  EXPECT_EQ(*StringCache::Instance().GetStringCache("k"), "v");
}

TEST_F(StringCacheTest, OneLevelMapsOverwriteAndClearByKeyOrAll) {
  cache.SetStringCache("a", "1");
  cache.SetStringCache("a", "2");
  cache.SetStringCache("b", "3");
  EXPECT_EQ(*cache.GetStringCache("a"), "2");
  cache.ClearStringCache("a");
  EXPECT_EQ(cache.GetStringCache("a"), nullptr);
  EXPECT_NE(cache.GetStringCache("b"), nullptr);
  cache.ClearStringCache("");
  EXPECT_EQ(cache.GetStringCache("b"), nullptr);

  cache.SetIntCache(0, "zero");
  cache.SetIntCache(1, "one");
  // Zero is a normal key here: clearing it leaves key 1 in place.
  cache.ClearIntCache(0);
  EXPECT_EQ(cache.GetIntCache(0), nullptr);
  ASSERT_NE(cache.GetIntCache(1), nullptr);
  EXPECT_EQ(*cache.GetIntCache(1), "one");
  cache.SetIntCache(2, "two");
  cache.ClearIntCache(kMax);
  EXPECT_EQ(cache.GetIntCache(1), nullptr);
  EXPECT_EQ(cache.GetIntCache(2), nullptr);
}

TEST_F(StringCacheTest, NumStrIsBuiltOnceAndReused) {
  const std::string& first = cache.GetNumStr(-42);
  EXPECT_EQ(first, "-42");
  // Comparing addresses, not text, shows that the second call returns the stored string.
  EXPECT_EQ(&cache.GetNumStr(-42), &first);
  EXPECT_EQ(cache.GetNumStr(kMax), "2147483647");
}

TEST_F(StringCacheTest, StrStrClearDropsTheOuterKeyWithItsLastInnerEntry) {
  cache.SetStrStrCache("ui", "a", "1");
  cache.SetStrStrCache("ui", "b", "2");
  cache.SetStrStrCache("fx", "a", "3");
  // Clearing an unknown inner key or an unknown outer key must leave the existing entries alone.
  cache.ClearStrStrCache("ui", "missing");
  cache.ClearStrStrCache("nope", "a");
  EXPECT_EQ(*cache.GetStrStrCache("ui", "b"), "2");

  cache.ClearStrStrCache("ui", "a");
  EXPECT_EQ(cache.GetStrStrCache("ui", "a"), nullptr);
  EXPECT_EQ(*cache.GetStrStrCache("ui", "b"), "2");
  cache.ClearStrStrCache("ui", "b");
  EXPECT_EQ(cache.GetStrStrCache("ui", "b"), nullptr);
  // The outer entry went with its last inner entry: a new set starts from an empty map.
  cache.SetStrStrCache("ui", "c", "4");
  EXPECT_EQ(cache.GetStrStrCache("ui", "a"), nullptr);

  // Without an inner key the whole "ui" group goes, while "fx" keeps its entry.
  cache.ClearStrStrCache("ui", "");
  EXPECT_EQ(cache.GetStrStrCache("ui", "c"), nullptr);
  EXPECT_EQ(*cache.GetStrStrCache("fx", "a"), "3");
  cache.ClearStrStrCache("", "a");
  EXPECT_EQ(cache.GetStrStrCache("fx", "a"), nullptr);
}

TEST_F(StringCacheTest, IntStrClearRules) {
  cache.SetIntStrCache(7, "a", "1");
  cache.SetIntStrCache(7, "a", "2");
  cache.SetIntStrCache(7, "b", "3");
  cache.SetIntStrCache(8, "a", "4");
  EXPECT_EQ(*cache.GetIntStrCache(7, "a"), "2");
  EXPECT_EQ(cache.GetIntStrCache(7, "zz"), nullptr);
  EXPECT_EQ(cache.GetIntStrCache(9, "a"), nullptr);

  cache.ClearIntStrCache(7, "a");
  EXPECT_EQ(*cache.GetIntStrCache(7, "b"), "3");
  cache.ClearIntStrCache(7, "");
  EXPECT_EQ(cache.GetIntStrCache(7, "b"), nullptr);
  cache.ClearIntStrCache(0, "a");  // 0 is an ordinary key
  EXPECT_EQ(*cache.GetIntStrCache(8, "a"), "4");
  // The inner key plays no part once the outer key is kMax: "whatever" was never stored, yet entry
  // 8/"a" disappears.
  cache.ClearIntStrCache(kMax, "whatever");
  EXPECT_EQ(cache.GetIntStrCache(8, "a"), nullptr);
}

}  // namespace
}  // namespace hearth
