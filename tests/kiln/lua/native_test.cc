/*
 * Binds C++ functions, classes, enums and callbacks into a State and drives them from short Lua
 * chunks. Arguments travel from script to native code and results or errors travel back, so most
 * tests compare one returned string or one exact error message. Two kinds of objects are told
 * apart: Counter is a value that the Lua collector destroys, while Node and Hero derive from
 * kiln::Object, are owned by C++ and may die while a script still holds them. The tests built on
 * the Classes fixture share one set of registrations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiln/core/weak.h"
#include "kiln/lua/state.h"

namespace kiln::lua {
namespace {

using ::testing::HasSubstr;

// Runs `code` (chunk name "t") and returns its first result as a string.
std::string Eval(State& lua, const std::string& code) {
  // The leading = makes Lua use the name as it stands, so messages begin with "t:1:".
  auto r = lua.DoString(code, "=t");
  // AsString turns numbers into text but throws for booleans, so scripts that return one wrap it
  // in tostring.
  return r.empty() ? "" : r[0].AsString();
}

// Runs `code`, which must fail, and returns the error message.
std::string Fail(State& lua, const std::string& code) {
  // The code is wrapped without a line break, which keeps its first line at 1 in messages. Because
  // " end" follows on the same line, `code` must not finish with a Lua comment.
  auto r = lua.DoString("local ok, e = pcall(function() " + code + " end) return ok, e", "=t");
  EXPECT_FALSE(r[0].AsBool()) << code;
  return r[1].IsNil() ? "" : r[1].AsString();
}

TEST(NativeFunctions, ThrownExceptionsArriveAsCatchableErrorsWithoutLeaks) {
  State lua;
  auto ns = lua.Namespace("kiln");
  ns.Function("Explode", [](std::string text, std::vector<int> numbers) -> int {
    // The converted arguments and these locals own heap memory when the exception is thrown. They
    // are freed only if C++ unwinds this frame before the error is raised in Lua; a jump straight
    // out of the function would skip their destructors.
    std::string owned(1000, 'x');
    std::vector<std::string> many(16, owned);
    throw std::runtime_error("exploded: " + text + " " + std::to_string(numbers.size()) + " " +
                             std::to_string(many.size()));
  });
  ns.Function("Twice", [](int n) { return n * 2; });
  EXPECT_EQ(Fail(lua, "kiln.Explode('abc', {1, 2, 3})"), "t:1: exploded: abc 3 16");
  // Called from pcall itself there is no script line to point at.
  auto r = lua.DoString("return pcall(kiln.Explode, 'z', {})", "=t");
  EXPECT_FALSE(r[0].AsBool());
  EXPECT_EQ(r[1].AsString(), "exploded: z 0 16");
  // From C++ the same failure is a ScriptError.
  EXPECT_THROW(lua.DoString("kiln.Explode('a', {})"), ScriptError);
  // Repeated failures leave nothing behind on the stack.
  int top = lua_gettop(lua.get());
  // A hundred rounds make even one leftover slot per failure show in the stack height.
  for (int i = 0; i < 100; ++i) (void)Fail(lua, "kiln.Explode('x', {i})");
  EXPECT_EQ(lua_gettop(lua.get()), top);
  EXPECT_EQ(Eval(lua, "return tostring(kiln.Twice(21))"), "42");
}

TEST(NativeFunctions, ArgumentErrorsNameTheArgumentAndFunction) {
  State lua;
  // The body is empty because the cases below fail earlier, while the arguments are being
  // converted.
  lua.Namespace("kiln").Function("Take", [](int, const std::string&, std::vector<int>) {});
  struct Case {
    const char* call;
    const char* message;
  };
  // Conversion goes from left to right and stops at the first bad argument. A bad element inside a
  // table is reported under the number of the argument that holds the table, as in the last case.
  const Case cases[] = {
      {"kiln.Take()", "t:1: bad argument #1 to 'kiln.Take' (number expected, got no value)"},
      {"kiln.Take(1.5, 'a', {})",
       "t:1: bad argument #1 to 'kiln.Take' (number has no integer representation)"},
      {"kiln.Take(1, {}, {})", "t:1: bad argument #2 to 'kiln.Take' (string expected, got table)"},
      {"kiln.Take(1, 'a', {'x'})",
       "t:1: bad argument #3 to 'kiln.Take' (number expected, got string)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fail(lua, c.call), c.message);
  // The usual Lua conversions still apply: the string '7' serves as an integer and the number 8 as
  // a string.
  EXPECT_NO_THROW(lua.DoString("kiln.Take('7', 8, {})"));
}

TEST(NativeFunctions, ScriptErrorsInsideCallbacksPassThroughUnchanged) {
  State lua;
  lua.Namespace("kiln").Function("Apply", [](std::function<int(int)> f, int x) { return f(x); });
  EXPECT_EQ(Eval(lua, "return tostring(kiln.Apply(function(v) return v + 1 end, 1))"), "2");
  // Level 0 keeps Lua from adding a position. The error passes from the callback through native
  // code and back to the script, and the exact match shows that no layer put a prefix in front of
  // it.
  EXPECT_EQ(Fail(lua, "kiln.Apply(function() error('inner', 0) end, 1)"), "inner");
}

TEST(NativeFunctions, CallbacksFromInsideCoroutinesRunOnTheCoroutine) {
  State lua;
  lua.Namespace("kiln").Function("Apply", [](std::function<int(int)> f, int x) { return f(x); });
  // co(5) doubles 5 and yields 10. co(10) resumes with c = 10 and returns 11. Both callbacks run
  // while the coroutine is the running thread, so they must use its stack and not that of the main
  // thread.
  auto r = lua.DoString(R"(
    local co = coroutine.wrap(function(a)
      local b = kiln.Apply(function(v) return v * 2 end, a)
      local c = coroutine.yield(b)
      return kiln.Apply(function(v) return v + 1 end, c)
    end)
    local first = co(5)
    return first, co(10))");
  EXPECT_EQ(r[0].AsInteger(), 10);
  EXPECT_EQ(r[1].AsInteger(), 11);
}

// ---- classes -------------------------------------------------------------------------------

int g_countersAlive = 0;

// A plain value type for the bindings. Its constructors and destructor keep g_countersAlive in
// step, which lets a test see when the collector has really destroyed a copy.
struct Counter {
  Counter() { ++g_countersAlive; }
  // Written out so that copies are counted as well. A defaulted copy would be subtracted on
  // destruction without having been added, and the count would drift downwards.
  Counter(const Counter& o) : count(o.count), label(o.label), onChange(o.onChange) {
    ++g_countersAlive;
  }
  ~Counter() { --g_countersAlive; }
  void Add(int n) {
    count += n;
    // An empty std::function throws when called, so the check is needed for counters without a
    // listener. The callback sees the new count.
    if (onChange) onChange(count);
  }
  int Get() const { return count; }
  int count = 0;
  std::string label = "c";
  std::function<void(int)> onChange;
};

// Derives from kiln::Object, so scripts refer to the native object itself and can be told that it
// has been destroyed.
class Node : public kiln::Object {
 public:
  explicit Node(std::string n = "node") : name(std::move(n)) {}
  std::string Name() const { return name; }
  std::string name;
  int hp = 10;
};

class Hero : public Node {
 public:
  Hero() : Node("hero") {}
  std::string Shout() const { return name + "!"; }
  int level = 1;
};

enum class NetEventType { OnConnect = 0, OnDisconnect = 1, OnSocket = 2 };

// Registers the classes once per test. The static properties and the Hero constructor capture
// `this`, so what a script assigns appears in the fields below and a test can change what a script
// reads.
class Classes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ns = lua.Namespace("hearth");
    ns.Class<Counter>("Counter")
        .Constructor()
        .Method("Add", &Counter::Add)
        .ReadOnlyProperty("value", &Counter::Get)
        .Field("label", &Counter::label)
        .Field("onChange", &Counter::onChange)
        .StaticProperty(
            "Limit", [this] { return limit; }, [this](int v) { limit = v; })
        .StaticReadOnlyProperty("Version", [] { return std::string("1.0"); })
        .StaticMethod("Make", [](int n) {
          // Returned by value: the script owns a copy, and this local is destroyed when the lambda
          // ends.
          Counter c;
          c.count = n;
          return c;
        });
    // No constructor is registered, so a script gets a Node from native code, here through
    // Current. A null pointer reads as nil.
    ns.Class<Node>("Node")
        .Method("Name", &Node::Name)
        .Field("hp", &Node::hp)
        .ReadOnlyField("name", &Node::name)
        .StaticProperty(
            "Current", [this]() -> Node* { return current; }, [this](Node* n) { current = n; });
    // `heroes` owns what the constructor makes and the script receives a plain pointer. Collecting
    // the userdata must therefore not delete the object. The vector may grow freely, since the
    // Hero itself does not move.
    ns.Class<Hero>("Hero")
        .Base<Node>()
        .Constructor([this] { return heroes.emplace_back(std::make_unique<Hero>()).get(); })
        .Method("Shout", &Hero::Shout)
        .Field("level", &Hero::level);
    ns.Enum<NetEventType>("NetEventType", {{"OnConnect", NetEventType::OnConnect},
                                           {"OnDisconnect", NetEventType::OnDisconnect},
                                           {"OnSocket", NetEventType::OnSocket}});
    // Taken by reference, so a Hero is accepted as a Node, while nil is refused before the body
    // runs.
    ns.Function("Heal", [](Node& n, int amount) { n.hp += amount; });
    // Enum values are plain integers in Lua: OnDisconnect is 1, so a script gets 10.
    ns.Function("EventName", [](NetEventType e) { return static_cast<int>(e) * 10; });
  }

  // Declared first and so destroyed last: the heroes are already gone when the state closes, and
  // closing must not depend on them.
  State lua;
  int limit = 5;
  Node* current = nullptr;
  std::vector<std::unique_ptr<Hero>> heroes;
};

TEST_F(Classes, StaticAndInstanceMembers) {
  // Calling the class and calling its `new` both construct. The two counters share nothing: 3 + 4
  // = 7 for a, 1 for b, and b keeps the default label.
  EXPECT_EQ(Eval(lua, R"(
    local a = hearth.Counter()
    local b = hearth.Counter.new()
    a:Add(3); a:Add(4); b:Add(1)
    a.label = 'first'
    return a.value .. ' ' .. b.value .. ' ' .. a.label .. ' ' .. b.label)"),
            "7 1 first c");
  EXPECT_EQ(Eval(lua, "hearth.Counter.Limit = 9 return tostring(hearth.Counter.Limit)"), "9");
  EXPECT_EQ(limit, 9);
  EXPECT_EQ(Eval(lua, "return hearth.Counter.Version"), "1.0");
  EXPECT_EQ(Eval(lua, "return tostring(hearth.Counter.Make(12).value)"), "12");
  EXPECT_EQ(Eval(lua, "return tostring(hearth.NetEventType.OnSocket)"), "2");
  EXPECT_EQ(Eval(lua, "return tostring(hearth.EventName(hearth.NetEventType.OnDisconnect))"), "10");
  // The text after the class name differs between objects, so the pattern covers only the start.
  EXPECT_EQ(Eval(lua, "return tostring(hearth.Counter()):match('^Counter: ') and 'ok'"), "ok");
}

TEST_F(Classes, ErrorsNameTheClassAndMember) {
  struct Case {
    const char* code;
    const char* message;
  };
  // Static and instance names are kept apart: Make exists on the class but not on an object.
  // c.Add(5), with a dot, passes 5 as self, which is why the message speaks of self and not of an
  // argument.
  const Case cases[] = {
      {"local c = hearth.Counter() c.value = 1", "t:1: 'Counter.value' is read-only"},
      {"local c = hearth.Counter() c.Add = 1", "t:1: 'Counter.Add' is read-only"},
      {"hearth.Counter.Version = 'x'", "t:1: 'Counter.Version' is read-only"},
      {"local c = hearth.Counter() return c.Bogus", "t:1: 'Counter' has no member 'Bogus'"},
      {"local c = hearth.Counter() c.Bogus = 1", "t:1: 'Counter' has no member 'Bogus'"},
      {"local c = hearth.Counter() return c[1]", "t:1: 'Counter' has no member '1'"},
      {"return hearth.Counter.Bogus", "t:1: 'Counter' has no member 'Bogus'"},
      {"hearth.Counter.Bogus = 1", "t:1: 'Counter' has no member 'Bogus'"},
      {"return hearth.Counter().Make", "t:1: 'Counter' has no member 'Make'"},
      {"return hearth.Node()", "t:1: 'Node' has no constructor"},
      {"return hearth.Node.new()", "t:1: 'Node' has no constructor"},
      {"local c = hearth.Counter() c.label = {}",
       "t:1: invalid value for 'Counter.label' (string expected, got table)"},
      {"local c = hearth.Counter() c.Add(5)",
       "t:1: bad self to 'Counter.Add' (Counter expected, got number)"},
      {"hearth.Heal(hearth.Counter(), 1)",
       "t:1: bad argument #1 to 'hearth.Heal' (Node expected, got Counter)"},
      {"hearth.Heal(nil, 1)", "t:1: bad argument #1 to 'hearth.Heal' (Node expected, got nil)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fail(lua, c.code), c.message) << c.code;
  // Scripts cannot reach or replace the class machinery.
  EXPECT_EQ(Eval(lua, "return getmetatable(hearth.Counter())"), "Counter");
  // getmetatable gives back the class name instead of the table, for the class as well as for its
  // objects.
  EXPECT_EQ(Eval(lua, "return getmetatable(hearth.Counter)"), "Counter");
  EXPECT_THAT(Fail(lua, "setmetatable(hearth.Counter, {})"),
              HasSubstr("cannot change a protected metatable"));
}

TEST_F(Classes, DerivedClassesFindBaseMembers) {
  Hero hero;
  Node plain("plain");
  current = &hero;
  EXPECT_EQ(Eval(lua, R"(
    local h = hearth.Node.Current       -- a Node* that is a Hero: scripts see a Hero
    hearth.Heal(h, 5)
    h.level = 3
    return h:Name() .. ' ' .. h:Shout() .. ' ' .. h.hp .. ' ' .. h.level)"),
            "hero hero! 15 3");
  // The script worked on this object and not on a copy: 10 + 5 = 15.
  EXPECT_EQ(hero.hp, 15);
  EXPECT_EQ(hero.level, 3);
  current = &plain;
  // The class is chosen by the object's real type, so the same property now yields a plain Node
  // without Hero's members.
  EXPECT_EQ(Fail(lua, "return hearth.Node.Current:Shout()"), "t:1: 'Node' has no member 'Shout'");
  // The same object is the same userdata while scripts hold it.
  current = &hero;
  EXPECT_EQ(
      Eval(lua, "local a = hearth.Node.Current return tostring(rawequal(a, hearth.Node.Current))"),
      "true");
  // Assigning an engine object from a script reaches the native side.
  EXPECT_NO_THROW(lua.DoString("hearth.Node.Current = hearth.Hero()"));
  // The constructor ran once, and the Hero it made was accepted where a Node pointer is expected.
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(current, heroes[0].get());
}

TEST_F(Classes, DestroyedEngineObjectsRaiseErrors) {
  auto node = std::make_unique<Node>("gone");
  current = node.get();
  lua.DoString("Held = hearth.Node.Current");
  // Cleared before the node dies. The property would otherwise hand out a dangling pointer when it
  // is read at the end.
  current = nullptr;
  // Shows that Held works while the node lives, so the failures below come from its destruction
  // alone.
  EXPECT_EQ(Eval(lua, "return Held:Name()"), "gone");
  node.reset();
  EXPECT_EQ(Fail(lua, "return Held:Name()"), "t:1: attempt to use a destroyed 'Node'");
  EXPECT_EQ(Fail(lua, "return Held.hp"), "t:1: attempt to use a destroyed 'Node'");
  EXPECT_EQ(Fail(lua, "Held.hp = 1"), "t:1: attempt to use a destroyed 'Node'");
  EXPECT_EQ(Fail(lua, "hearth.Heal(Held, 1)"), "t:1: attempt to use a destroyed 'Node'");
  // Asking whether an object is alive and printing it must work after its death; a script needs
  // some way to find out without an error.
  EXPECT_EQ(Eval(lua, "return tostring(kiln.IsAlive(Held)) .. ' ' .. tostring(Held)"),
            "false Node (destroyed)");
  EXPECT_EQ(Eval(lua, "return tostring(hearth.Node.Current)"), "nil");
}

TEST_F(Classes, ValueObjectsAreDestroyedByTheCollector) {
  int before = g_countersAlive;
  lua.DoString("local c = hearth.Counter() c:Add(1) Kept = hearth.Counter()");
  lua.FullCollect();
  // The local c became unreachable when its chunk ended, while the global Kept still holds one
  // counter.
  EXPECT_EQ(g_countersAlive, before + 1);
  lua.DoString("Kept = nil");
  lua.FullCollect();
  EXPECT_EQ(g_countersAlive, before);
}

TEST_F(Classes, LuaCallbacksAreReleasedWhenDropped) {
  // Other parts of the state may hold references already, so the test compares with a baseline and
  // not with 0.
  long base = lua.LiveRefs();
  lua.DoString(R"(
    C = hearth.Counter()
    local witness = setmetatable({}, {__gc = function() CallbackCollected = true end})
    C.onChange = function(n) Seen = n; local _ = witness end
    C:Add(4)
  )");
  EXPECT_EQ(lua.GetGlobal("Seen").AsInteger(), 4);
  // The std::function inside the counter holds one reference, which keeps the Lua function alive.
  EXPECT_EQ(lua.LiveRefs(), base + 1);
  EXPECT_EQ(Eval(lua, "return type(C.onChange)"), "function");
  lua.DoString("C.onChange = nil");
  // The reference goes with the assignment itself, before any collection.
  EXPECT_EQ(lua.LiveRefs(), base);
  lua.FullCollect();
  // The callback captured `witness` as an upvalue. Its finalizer can run only once the function is
  // unreachable too, so this proves that the function was let go.
  EXPECT_TRUE(lua.GetGlobal("CallbackCollected").AsBool());
}

// Members are looked up in Lua tables kept in step with the registration, whatever its order.
TEST(ClassLayout, MembersStayReachableWhateverTheRegistrationOrder) {
  // Declared before `lua`, so these heroes outlive the state.
  std::vector<std::unique_ptr<Hero>> heroes;
  State lua;
  auto ns = lua.Namespace("hearth");
  // Keeps the handle so that the base class can be extended after Hero has been registered.
  auto node = ns.Class<Node>("Node");
  node.Method("Name", &Node::Name).StaticMethod("Kind", [] { return std::string("node"); });
  ns.Class<Hero>("Hero")
      .Base<Node>()
      .Constructor([&] { return heroes.emplace_back(std::make_unique<Hero>()).get(); })
      .Method("Shout", &Hero::Shout)
      .ReadOnlyProperty("Name", [](const Hero&) { return std::string("shadowed"); });
  // Added to the base after the derived class exists; the base gains its first property.
  node.Method("Hp", [](const Node& n) { return n.hp; }).Field("hp", &Node::hp);
  // Hero's own Name hides the base method and is read without a call. Hp and hp were added to Node
  // later and are still found through Hero. Kind is a static of Node, reached through the derived
  // class.
  EXPECT_EQ(Eval(lua, R"(
    local h = hearth.Hero()
    h.hp = 7
    return h:Shout() .. ' ' .. h.Name .. ' ' .. h:Hp() .. ' ' .. h.hp .. ' ' .. hearth.Hero.Kind())"),
            "hero! shadowed 7 7 node");
  // The split between statics and instance members also holds across inheritance: Shout is not
  // visible on the class, and Kind is not visible on an object.
  EXPECT_EQ(Fail(lua, "return hearth.Hero.Shout"), "t:1: 'Hero' has no member 'Shout'");
  EXPECT_EQ(Fail(lua, "return hearth.Hero().Kind"), "t:1: 'Hero' has no member 'Kind'");
}

// The metamethods stay safe when a script reaches them through the debug library and hands
// them something else.
TEST_F(Classes, MetamethodsRejectForeignObjects) {
  Hero hero;
  current = &hero;
  // The receivers are a plain table, a userdata from the io library and an object of another bound
  // class. Each has to be told from a Counter before its memory is read as one.
  const char* calls[] = {
      "debug.getmetatable(hearth.Counter()).__index({}, 'value')",
      "debug.getmetatable(hearth.Counter()).__index(io.stdout, 'value')",
      "debug.getmetatable(hearth.Counter()).__index(hearth.Node.Current, 'value')",
      "debug.getmetatable(hearth.Counter()).__newindex(io.stdout, 'label', 'x')",
  };
  for (const char* call : calls) EXPECT_EQ(Fail(lua, call), "t:1: invalid object") << call;
}

TEST(Callbacks, CallingAfterTheMachineIsGoneIsAnErrorNotACrash) {
  // Lives outside the inner block, so it still holds a Lua function after the state has been
  // closed.
  std::function<void(int)> kept;
  {
    State lua;
    lua.Namespace("kiln").Function("Keep", [&](std::function<void(int)> f) { kept = f; });
    lua.DoString("kiln.Keep(function(n) Got = n end)");
    // While the state is open, the call runs the script function, which stores the 3.
    kept(3);
    EXPECT_EQ(lua.GetGlobal("Got").AsInteger(), 3);
  }
  // The state no longer exists, so the callback has to notice this and throw instead of entering
  // Lua.
  EXPECT_THROW(kept(4), ScriptError);
  kept = nullptr;  // dropping it after the close touches nothing
}

TEST(Callbacks, NativeCallbacksPushedToLuaAreCallable) {
  State lua;
  int calls = 0;
  std::function<int(int)> native = [&](int x) {
    ++calls;
    return x * 3;
  };
  lua.SetGlobal("Triple", lua.Wrap(native));
  // The other direction: Lua calls the C++ function with 5 and gets 5 * 3 back.
  EXPECT_EQ(lua.DoString("return Triple(5)")[0].AsInteger(), 15);
  EXPECT_EQ(calls, 1);
}

TEST(Namespaces, NestedPathsAndSharedTables) {
  State lua;
  // Creates the tables missing along the path. The next call has to reuse the `hearth` table,
  // since a new one would lose UI.
  lua.Namespace("hearth.UI").Set("Depth", 3);
  lua.Namespace("hearth").Set("Name", "h");
  EXPECT_EQ(lua.DoString("return hearth.UI.Depth, hearth.Name, type(kiln)")[0].AsInteger(), 3);
  EXPECT_EQ(lua.DoString("return hearth.Name")[0].AsString(), "h");
  // Nothing is registered under `kiln` in this test: a new State brings the table and IsAlive with
  // it.
  EXPECT_EQ(lua.DoString("return type(kiln.IsAlive)")[0].AsString(), "function");
  lua.DoString("Taken = 1");
  // Taken holds a number, so no table can be placed inside it. This is a mistake in the C++
  // registration and is reported as a logic_error, not as a ScriptError.
  EXPECT_THROW((void)lua.Namespace("Taken.Inner"), std::logic_error);
}

}  // namespace
}  // namespace kiln::lua
