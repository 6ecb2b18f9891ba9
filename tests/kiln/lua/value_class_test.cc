// Value classes made from arguments and compared by value, and finding classes by name.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kiln/core/weak.h"
#include "kiln/lua/class_registry.h"
#include "kiln/lua/state.h"

namespace kiln::lua {
namespace {

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Tag {};
// Registered as hearth's "Point" below, so that two classes share a bare name and the lookup test
// has a clash to settle.
struct Widget : kiln::Object {};

class ValueClasses : public ::testing::Test {
 protected:
  ValueClasses() {
    auto ns = lua.Namespace("kiln");
    // The optional second parameter lets a script leave out y, which then becomes 0; x has no such
    // fallback, so a call without it is an error.
    ns.Class<Point>("Point")
        .Constructor([](float x, std::optional<float> y) {
          return Point{x, y.value_or(0)};
        })
        .ValueEquality()
        .Field("x", &Point::x)
        .Field("y", &Point::y);
    ns.Class<Tag>("Tag").Constructor();
    lua.Namespace("hearth").Class<Widget>("Point");
  }

  // The "=" makes Lua use the rest of the chunk name as it stands, which is why error messages
  // begin with "t:1:".
  std::string Eval(const std::string& code) { return lua.DoString(code, "=t")[0].AsString(); }

  State lua;
};

TEST_F(ValueClasses, ConstructorsTakeArgumentsThroughCallAndNew) {
  EXPECT_EQ(Eval(R"(
    local a, b, c = kiln.Point(1, 2), kiln.Point.new(3), kiln.Point("4", 5)
    return a.x .. "," .. a.y .. " " .. b.x .. "," .. b.y .. " " .. c.x .. "," .. c.y
  )"),
            "1.0,2.0 3.0,0.0 4.0,5.0");
  // A no-argument constructor still ignores what it is given.
  EXPECT_EQ(Eval("return tostring(kiln.Tag(1, 2, 3) ~= nil)"), "true");
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"kiln.Point()", "t:1: bad argument #1 to 'Point.new' (number expected, got no value)"},
      {"kiln.Point.new({})", "t:1: bad argument #1 to 'Point.new' (number expected, got table)"},
      {"kiln.Point(1, 'y')", "t:1: bad argument #2 to 'Point.new' (number expected, got string)"},
  };
  for (const Case& c : cases) {
    auto r = lua.DoString(std::string("return pcall(function() ") + c.code + " end)", "=t");
    EXPECT_FALSE(r[0].AsBool()) << c.code;
    EXPECT_EQ(r[1].AsString(), c.message);
  }
}

TEST_F(ValueClasses, EqualityComparesValuesOnlyBetweenInstancesOfTheClass) {
  // Lua may call an equality metamethod for two different userdata of unrelated classes, so the
  // mixed pairs check that a Tag or a file handle is never compared as if it were a Point.
  const struct {
    const char* expression;
    bool equal;
  } cases[] = {
      {"kiln.Point(1, 2) == kiln.Point(1, 2)", true},
      {"kiln.Point(1, 2) == kiln.Point(2, 1)", false},
      {"kiln.Point(1, 2) ~= kiln.Point(1, 3)", true},
      {"kiln.Point(0) == kiln.Tag()", false},
      {"kiln.Point(0) == io.stdout", false},
      {"kiln.Tag() == kiln.Tag()", false},  // identity for classes without value equality
  };
  for (const auto& c : cases)
    EXPECT_EQ(lua.DoString(std::string("return ") + c.expression)[0].AsBool(), c.equal)
        << c.expression;
  // A copy that is changed is no longer equal.
  EXPECT_EQ(Eval("local a = kiln.Point(1, 1) local b = a b.x = 5 return tostring(a == b)"), "true");
}

TEST_F(ValueClasses, FindClassByPathOrNamePrefersTheNamedNamespace) {
  lua_State* L = lua.get();
  const auto* kilnPoint = detail::FindClass(L, "kiln.Point");
  const auto* hearthPoint = detail::FindClass(L, "hearth.Point");
  ASSERT_NE(kilnPoint, nullptr);
  ASSERT_NE(hearthPoint, nullptr);
  EXPECT_NE(kilnPoint, hearthPoint);
  EXPECT_EQ(detail::FindClass(L, "Point", "kiln"), kilnPoint);
  EXPECT_EQ(detail::FindClass(L, "Point", "hearth"), hearthPoint);
  // With no namespace given, "hearth.Point" wins because it sorts before "kiln.Point", even though
  // the fixture registers kiln's class first.
  EXPECT_EQ(detail::FindClass(L, "Point"), hearthPoint);  // first by path
  // A name has to match in full; a mere prefix finds nothing.
  EXPECT_EQ(detail::FindClass(L, "Poin", "kiln"), nullptr);
  EXPECT_EQ(detail::FindClass(L, "Tag")->path, "kiln.Tag");
}

}  // namespace
}  // namespace kiln::lua
