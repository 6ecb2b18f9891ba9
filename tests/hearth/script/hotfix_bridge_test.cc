/*
 * Exercises a static table of Lua values addressed by integer index, and option flags that are
 * combined as bits. The table belongs to the class and not to an object, so what one call stores
 * the next one sees.
 */
#include "hearth/script/hotfix_bridge.h"

#include <gtest/gtest.h>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

TEST(IToolsDelegateBridge, SetGrowsTheTableKeepingEntries) {
  kiln::Log log;
  log.SetStderr(false);
  Runtime runtime(log);
  EXPECT_FALSE(IToolsDelegateBridge::Flag(0));
  EXPECT_TRUE(IToolsDelegateBridge::Get(3).IsNil());
  IToolsDelegateBridge::Set(2, kiln::lua::Value("two"));
  // Writing index 2 brings slots 0 and 1 with it, so the size is the highest written index plus
  // one.
  EXPECT_EQ(IToolsDelegateBridge::size(), 3u);
  EXPECT_FALSE(IToolsDelegateBridge::Flag(0));  // inside, but unset
  EXPECT_TRUE(IToolsDelegateBridge::Flag(2));
  IToolsDelegateBridge::Set(5, kiln::lua::Value(5));
  EXPECT_EQ(IToolsDelegateBridge::size(), 6u);
  EXPECT_EQ(IToolsDelegateBridge::Get(2).AsString(), "two");
  EXPECT_EQ(IToolsDelegateBridge::Get(5).AsInteger(), 5);
  EXPECT_FALSE(IToolsDelegateBridge::Flag(6));
  EXPECT_FALSE(IToolsDelegateBridge::Flag(-1));
  // Reads outside the table answer unset, as the two lines above show for 6 and -1, but a write to
  // a negative index throws.
  EXPECT_THROW(IToolsDelegateBridge::Set(-1, kiln::lua::Value(1)), std::out_of_range);
  IToolsDelegateBridge::Set(1, kiln::lua::Value(1));
  EXPECT_EQ(IToolsDelegateBridge::size(), 6u);
}

TEST(IToolsFlag, OptionsCombineAsBits) {
  constexpr IToolsAttribute attribute(IToolsFlag::Stateful | IToolsFlag::IntKey |
                                      IToolsFlag::NoBaseProxy);
  static_assert(static_cast<std::uint32_t>(attribute.Flag()) == 1 + 32 + 256);
  EXPECT_TRUE(HasFlag(attribute.Flag(), IToolsFlag::IntKey));
  EXPECT_FALSE(HasFlag(attribute.Flag(), IToolsFlag::Inline));
  EXPECT_EQ(IToolsAttribute().Flag(), IToolsFlag::Stateless);
  ASSERT_EQ(AdditionalBridge::bridge().size(), 1u);
  EXPECT_EQ(AdditionalBridge::bridge()[0], "IEnumerator");
}

}  // namespace
}  // namespace hearth
