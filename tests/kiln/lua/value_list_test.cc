#include "kiln/lua/value_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kiln/lua/state.h"

namespace kiln::lua {
namespace {

using ::testing::ElementsAreArray;

constexpr const char* kLong = "a string too long for the small string buffer";

class ValueListTest : public ::testing::Test {
 protected:
  // `n` values of mixed kinds; every third one a table.
  std::vector<Value> Mixed(std::size_t n) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % 3 == 0) {
        out.emplace_back(std::string(kLong) + std::to_string(i));
      } else if (i % 3 == 1) {
        out.emplace_back(static_cast<std::int64_t>(i));
      } else {
        out.emplace_back(lua_.DoString("return {}")[0].AsTable());
      }
    }
    return out;
  }
  static ValueList ListOf(const std::vector<Value>& values) {
    return ValueList(values.begin(), values.end());
  }
  static long Handles(std::span<const Value> values) {
    long n = 0;
    for (const Value& v : values) n += v.IsTable() ? 1 : 0;
    return n;
  }
  // Fills the machine's stack so that the next handle copy fails; undone by the destructor.
  struct FullStack {
    explicit FullStack(lua_State* L) : L(L), top(lua_gettop(L)) {
      while (lua_checkstack(L, 1)) lua_pushnil(L);
    }
    ~FullStack() { lua_settop(L, top); }
    lua_State* L;
    int top;
  };

  State lua_;
};

// Every push past the inline slots keeps the values already there, including a push of one of
// the list's own values at the moment the list has to move them.
TEST_F(ValueListTest, GrowingKeepsEveryValueAndMayPushItsOwn) {
  const std::vector<Value> values = Mixed(13);
  const long refs = lua_.LiveRefs();
  ValueList list;
  std::vector<Value> expected;
  for (const Value& v : values) {
    if (list.size() == list.capacity()) {
      list.push_back(list.front());
      expected.push_back(expected.front());
    }
    list.push_back(v);
    expected.push_back(v);
    ASSERT_THAT(list, ElementsAreArray(expected));
    EXPECT_EQ(list.IsInline(), list.size() <= ValueList::kInline);
  }
  EXPECT_EQ(lua_.LiveRefs(), refs + 2 * Handles(expected));  // the list's and `expected`'s

  ValueList reserved;
  reserved.reserve(ValueList::kInline);
  EXPECT_TRUE(reserved.IsInline());
  reserved.reserve(5);
  reserved.emplace_back(kLong);
  EXPECT_EQ(reserved.capacity(), 5u);
  EXPECT_EQ(reserved.back().AsString(), kLong);
}

// Copies and moves between lists in each storage state: the result holds the source's values,
// a copy has its own handles, a move takes them, and the target's old handles are released.
TEST_F(ValueListTest, CopyAndMoveBetweenEveryStorageState) {
  const std::vector<Value> all = Mixed(7);
  struct Shape {
    const char* name;
    std::size_t size;
  };
  const Shape shapes[] = {
      {"empty", 0}, {"one", 1}, {"full inline", ValueList::kInline}, {"heap", 7}};
  const std::vector<Value> none;
  for (const Shape& from : shapes) {
    const std::vector<Value> src(all.begin(), all.begin() + static_cast<long>(from.size));
    const long srcRefs = Handles(src);
    SCOPED_TRACE(from.name);
    const long base = lua_.LiveRefs();
    {
      ValueList source = ListOf(src);
      ValueList copy(source);
      EXPECT_THAT(copy, ElementsAreArray(src));
      EXPECT_THAT(source, ElementsAreArray(src));
      EXPECT_EQ(lua_.LiveRefs(), base + 2 * srcRefs);
      ValueList moved(std::move(source));
      EXPECT_THAT(moved, ElementsAreArray(src));
      EXPECT_TRUE(source.empty());
      EXPECT_EQ(lua_.LiveRefs(), base + 2 * srcRefs);
      source.push_back(1);  // a moved-from list is usable
      EXPECT_THAT(source, ElementsAreArray({Value(1)}));
    }
    EXPECT_EQ(lua_.LiveRefs(), base);

    for (const Shape& to : shapes) {
      SCOPED_TRACE(to.name);
      const std::vector<Value> old(all.rbegin(), all.rbegin() + static_cast<long>(to.size));
      for (bool move : {false, true}) {
        ValueList source = ListOf(src);
        ValueList target = ListOf(old);
        if (move) {
          target = std::move(source);
          EXPECT_TRUE(source.empty());
        } else {
          target = source;
          EXPECT_THAT(source, ElementsAreArray(src));
        }
        EXPECT_THAT(target, ElementsAreArray(src));
        EXPECT_EQ(target.IsInline(), src.size() <= ValueList::kInline);
        EXPECT_EQ(lua_.LiveRefs(), base + Handles(old) + (move ? 1 : 2) * srcRefs);
      }
      EXPECT_EQ(lua_.LiveRefs(), base + Handles(old));
    }

    ValueList self = ListOf(src);
    ValueList& alias = self;
    self = alias;
    EXPECT_THAT(self, ElementsAreArray(src));
    self = std::move(alias);
    EXPECT_THAT(self, ElementsAreArray(src));
    EXPECT_EQ(lua_.LiveRefs(), base + srcRefs);
  }
}

// Dropping values by any route releases their handles; growing by resize adds nils.
TEST_F(ValueListTest, ShrinkingReleasesTheHandlesOfDroppedValues) {
  const std::vector<Value> values = Mixed(6);  // tables at 2 and 5
  auto prefix = [&](std::size_t n) {
    return std::vector<Value>(values.begin(), values.begin() + static_cast<long>(n));
  };
  struct Case {
    const char* name;
    std::function<void(ValueList&)> drop;
    std::vector<Value> left;
  };
  const Case cases[] = {
      {"resize to the inline part", [](ValueList& l) { l.resize(2); }, prefix(2)},
      {"resize to nothing", [](ValueList& l) { l.resize(0); }, {}},
      {"pop_back", [](ValueList& l) { l.pop_back(); }, prefix(5)},
      {"clear", [](ValueList& l) { l.clear(); }, {}},
      {"assign an inline list",
       [](ValueList& l) {
         l = ValueList{1, 2};
       },
       {Value(1), Value(2)}},
  };
  const long base = lua_.LiveRefs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueList list = ListOf(values);
    c.drop(list);
    EXPECT_THAT(list, ElementsAreArray(c.left));
    EXPECT_EQ(lua_.LiveRefs(), base + Handles(c.left));
  }
  EXPECT_EQ(lua_.LiveRefs(), base);

  ValueList list{1, kLong};
  list.resize(5);
  EXPECT_THAT(list, ElementsAreArray({Value(1), Value(kLong), Value(), Value(), Value()}));
  list.resize(1);
  EXPECT_THAT(list, ElementsAreArray({Value(1)}));
}

// A handle copy that fails part way (the Lua stack is full) leaves the list being built or
// assigned as it was before, and leaks no reference.
TEST_F(ValueListTest, AThrowingCopyLeavesTheListAsItWas) {
  const std::vector<Value> source = Mixed(6);
  struct Case {
    const char* name;
    std::vector<Value> before;
    std::function<void(ValueList&)> act;
  };
  const ValueList heap = ListOf(source);
  const ValueList inlineTable = ListOf({Value(1), source[2]});
  const Case cases[] = {
      {"copy construct from heap", {Value(7)}, [&](ValueList&) { ValueList copy(heap); }},
      {"copy assign heap into inline", {Value(7)}, [&](ValueList& l) { l = heap; }},
      {"copy assign inline into heap", source, [&](ValueList& l) { l = inlineTable; }},
      {"push a table inline", {Value(7)}, [&](ValueList& l) { l.push_back(source[2]); }},
      {"push a table when growing",
       {Value(7), Value(kLong), Value(9)},
       [&](ValueList& l) { l.push_back(source[2]); }},
      {"push its own table when growing",
       {Value(7), source[2], Value(9)},
       [&](ValueList& l) { l.push_back(l[1]); }},
  };
  const long base = lua_.LiveRefs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueList list = ListOf(c.before);
    const Value* storage = list.data();
    const long refs = lua_.LiveRefs();
    {
      FullStack full(lua_.get());
      EXPECT_THROW(c.act(list), ScriptError);
    }
    EXPECT_THAT(list, ElementsAreArray(c.before));
    EXPECT_EQ(list.data(), storage);
    EXPECT_EQ(lua_.LiveRefs(), refs);
    list.push_back(source[2]);  // still usable
    EXPECT_EQ(list.back(), source[2]);
  }
  EXPECT_EQ(lua_.LiveRefs(), base);
}

}  // namespace
}  // namespace kiln::lua
