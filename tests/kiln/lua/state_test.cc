/*
 * Exercises State from C++: running chunks, turning Lua errors into exceptions, moving values in
 * both directions, and controlling the collector. Values such as numbers and strings are copied
 * out, while tables, functions and userdata stay in Lua and are held through counted references.
 * Many tests therefore compare LiveRefs or the stack height before and after a call. Handles may
 * outlive their State and must then fail with an exception.
 */
#include "kiln/lua/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiln::lua {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(State, ScriptErrorCarriesMessageAndTraceback) {
  State lua;
  lua.DoString(R"(
    function Inner() error("boom") end
    function Outer() Inner() end
  )",
               "=game");
  try {
    lua.Call("Outer");
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.message(), "game:2: boom");
    EXPECT_THAT(e.traceback(), StartsWith("stack traceback:"));
    EXPECT_THAT(e.traceback(), HasSubstr("in function 'Inner'"));
    EXPECT_THAT(e.traceback(), HasSubstr("in function 'Outer'"));
    // what() holds the message alone; the traceback has to be asked for separately.
    EXPECT_STREQ(e.what(), "game:2: boom");
  }
}

TEST(State, ErrorObjectsOfEveryKindBecomeMessages) {
  State lua;
  struct Case {
    const char* code;
    const char* message;
  };
  // Lua adds a position to string messages only, so 42 arrives bare, and 'plain' does so because
  // of level 0. A table is turned into text by its __tostring if it has one, otherwise its type is
  // named. The last case shows the default chunk name.
  const Case cases[] = {
      {"error('plain', 0)", "plain"},
      {"error(42)", "42"},
      {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom"},
      {"error({})", "(error object is a table value)"},
      {"local x = nil; return x.y",
       "[string \"chunk\"]:1: attempt to index a nil value (local 'x')"},
  };
  for (const Case& c : cases) {
    try {
      lua.DoString(c.code);
      ADD_FAILURE() << c.code;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.message(), c.message) << c.code;
    }
  }
}

TEST(State, SyntaxErrorIsScriptErrorAndBinaryChunksAreRefused) {
  State lua;
  try {
    (void)lua.LoadBuffer("return +", "=bad");
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.message(), StartsWith("bad:1:"));
    // The text failed to compile, so no Lua function was running and there is no call stack to
    // report.
    EXPECT_TRUE(e.traceback().empty());
  }
  // string.dump yields a well-formed compiled chunk, so it is refused for being binary and not for
  // being damaged.
  std::string bytecode = lua.DoString("return string.dump(function() return 1 end)")[0].AsString();
  EXPECT_THROW((void)lua.LoadBuffer(bytecode, "=bin"), ScriptError);
}

TEST(State, ValuesCrossBothWays) {
  State lua;
  // The length is passed because a plain C string would end at the first zero byte and keep only
  // "a".
  std::string zeros("a\0b\0", 4);
  auto r = lua.DoString(R"(
    local s = ...
    return nil, true, 7, 2.5, "text", {1, 2}, function() end, io.stdout
  )");
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].type(), Value::Type::Nil);
  EXPECT_EQ(r[1].type(), Value::Type::Boolean);
  EXPECT_EQ(r[2].type(), Value::Type::Integer);
  EXPECT_EQ(r[3].type(), Value::Type::Number);
  EXPECT_EQ(r[4].AsString(), "text");
  EXPECT_EQ(r[5].AsTable().Length(), 2);
  EXPECT_EQ(r[6].type(), Value::Type::Function);
  EXPECT_EQ(r[7].type(), Value::Type::Userdata);

  // A chunk is a vararg function, so this one returns its arguments unchanged after a trip through
  // Lua.
  auto echo = lua.LoadBuffer("return ...", "=echo");
  auto back = echo.Call({zeros, 3, 1.5, false, Value(), r[5]});
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back[0].AsString(), zeros);
  EXPECT_EQ(back[1].AsInteger(), 3);
  EXPECT_EQ(back[2].AsNumber(), 1.5);
  EXPECT_FALSE(back[3].AsBool());
  EXPECT_TRUE(back[4].IsNil());
  // Same compares identity: the table that comes back is the one sent, not a copy with equal
  // contents.
  EXPECT_TRUE(back[5].AsTable().Same(r[5].AsTable()));
  // Lua also sees all four bytes, zeros included.
  EXPECT_EQ(lua.LoadBuffer("return #(...)", "=n").Call({zeros})[0].AsInteger(), 4);
}

// One Value overwritten in place by every kind of stack value, in an order that moves it
// between the inline kinds, strings and handles: each read equals a fresh read, integers stay
// integers (2.0 stays a number), and a replaced handle gives its reference back.
TEST(State, AssignFromStackReplacesInPlaceAndReleasesHandles) {
  State lua;
  lua_State* L = lua.get();
  // Both baselines are taken before any handle exists, so the end of the test can demand an exact
  // return to them.
  const long refs = lua.LiveRefs();
  const int top = lua_gettop(L);
  Value held = Value("start");
  auto fn = lua.LoadBuffer(
      "return 7, 'long enough to leave the small buffer', {}, 2.0, true, "
      "nil, 's', function() end, -3, io.stdout",
      "=values");
  // Called through the raw API so that the ten results stay on the stack, where AssignFromStack
  // can read them by index.
  fn.Push(L);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
  ASSERT_EQ(lua_gettop(L), top + 10);
  // In the order of the script's return list; a change to one needs the same change in the other.
  const Value::Type types[] = {Value::Type::Integer, Value::Type::String,   Value::Type::Table,
                               Value::Type::Number,  Value::Type::Boolean,  Value::Type::Nil,
                               Value::Type::String,  Value::Type::Function, Value::Type::Integer,
                               Value::Type::Userdata};
  for (int i = 0; i < 10; ++i) {
    // Results start just above the old top, so value i sits at top + 1 + i. These indices stay
    // valid because reading does not pop.
    held.AssignFromStack(L, top + 1 + i);
    EXPECT_EQ(held.type(), types[i]) << i;
    EXPECT_EQ(held, Value::FromStack(L, top + 1 + i)) << i;
    const bool handle = types[i] == Value::Type::Table || types[i] == Value::Type::Function ||
                        types[i] == Value::Type::Userdata;
    // The Value made by FromStack is gone by the end of its own statement, so only the one in
    // `held` can add to the count.
    EXPECT_EQ(lua.LiveRefs(), refs + 1 + (handle ? 1 : 0)) << i;  // +1: `fn`
  }
  EXPECT_EQ(held.type(), Value::Type::Userdata);
  // Replaces the last handle with an integer, which must give its reference back without `held`
  // being destroyed.
  held.AssignFromStack(L, top + 1);
  EXPECT_EQ(held.AsInteger(), 7);
  lua_settop(L, top);
  fn.Release();
  EXPECT_EQ(lua.LiveRefs(), refs);
}

TEST(State, ConversionHelpers) {
  State lua;
  // A number with a whole value converts to an integer; 3.5 throws rather than being cut to 3.
  EXPECT_EQ(Value(3.0).AsInteger(), 3);
  EXPECT_THROW((void)Value(3.5).AsInteger(), ScriptError);
  // The text keeps ".0", as in Lua, so a float can be told from an integer.
  EXPECT_EQ(Value(2.0).AsString(), "2.0");
  EXPECT_EQ(Value(12).AsString(), "12");
  EXPECT_THROW((void)Value(true).AsString(), ScriptError);
  // Lua's rule, not that of C++: nil and false are false, and 0 is true.
  EXPECT_TRUE(Value(0).AsBool());
  EXPECT_FALSE(Value().AsBool());
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(lua.To<int>(Value("12")), 12);
  EXPECT_THROW((void)lua.To<int>(Value("x")), BadValue);
  // 300 does not fit into 0 to 255. It has to be refused, because a plain cast would quietly give
  // 44.
  EXPECT_THROW((void)lua.To<std::uint8_t>(Value(300)), BadValue);
}

TEST(State, GlobalsTablesAndDottedPaths) {
  State lua;
  lua.DoString(R"(
    Game = { Network = { OnSocket = function(id, body, err) return id + err, #body end } }
    Config = { ["a.b"] = 1, name = "x" }
  )");
  lua.SetGlobal("answer", 42);
  EXPECT_EQ(lua.GetGlobal("answer").AsInteger(), 42);
  EXPECT_EQ(lua.DoString("return answer")[0].AsInteger(), 42);

  auto onSocket = lua.GetFunction("Game.Network.OnSocket");
  ASSERT_TRUE(onSocket);
  // The second argument is two raw bytes, so #body is 2, and id + err is 5 + 2 = 7.
  auto r = lua.Call(*onSocket, {5, std::string("\x01\x02", 2), 2});
  EXPECT_EQ(r[0].AsInteger(), 7);
  EXPECT_EQ(r[1].AsInteger(), 2);

  // A lookup gives an empty result when the last name is missing, when the first one is, and when
  // the value has the wrong type. None of these throws.
  EXPECT_FALSE(lua.GetFunction("Game.Network.Missing"));
  EXPECT_FALSE(lua.GetFunction("Nothing.At.All"));
  EXPECT_FALSE(lua.GetTable("Game.Network.OnSocket"));
  ASSERT_TRUE(lua.GetTable("Config"));
  auto config = *lua.GetTable("Config");
  EXPECT_TRUE(config.Has("name"));
  EXPECT_FALSE(config.Has("other"));
  // Get takes the key as it stands, so "a.b" is a single key here. Path lookups split at the dots
  // and could not reach it.
  EXPECT_EQ(config.Get("a.b").AsInteger(), 1);
  config.Set("other", "y");
  EXPECT_EQ(lua.Get<std::string>("Config.other"), "y");
  // The two original entries plus `other`, set above.
  EXPECT_EQ(config.Pairs().size(), 3u);
  // Calling by name has no empty result to give back, so a missing function throws here.
  EXPECT_THROW(lua.Call("Game.Nope"), ScriptError);
  // A path through a number is a script error, not a crash.
  EXPECT_THROW((void)lua.GetPath("answer.x"), ScriptError);
}

TEST(State, MetamethodErrorsOnGlobalsStayInsideLua) {
  State lua;
  // With this metatable, a mere read or write of a global runs script code that raises an error.
  // Outside a protected call, such an error would reach Lua's panic handler and end the process,
  // so even simple accessors need protection.
  lua.DoString(R"(setmetatable(_G, {
    __index = function(_, k) error("undefined global " .. k, 2) end,
    __newindex = function(_, k) error("no new global " .. k, 2) end }))");
  EXPECT_THROW((void)lua.GetGlobal("Missing"), ScriptError);
  EXPECT_THROW(lua.SetGlobal("Fresh", 1), ScriptError);
  EXPECT_THROW((void)lua.GetPath("Missing.Deeper"), ScriptError);
}

TEST(State, FixedSignatureFunctions) {
  State lua;
  lua.DoString(R"(
    function Add(a, b) return a + b end
    function Greet(name) return "hi " .. name end
    function Fail() error("nope", 0) end
    function Nothing() end
  )");
  // The signature fixes how arguments and the result are converted, so the call returns an int and
  // not a list of values.
  auto add = lua.GetFunction<int(int, int)>("Add");
  ASSERT_TRUE(add);
  EXPECT_EQ((*add)(2, 3), 5);
  auto greet = lua.GetFunction<std::string(const std::string&)>("Greet");
  EXPECT_EQ((*greet)("bob"), "hi bob");
  auto fail = lua.GetFunction<void()>("Fail");
  EXPECT_THROW((*fail)(), ScriptError);
  auto nothing = lua.GetFunction<int()>("Nothing");
  try {
    (*nothing)();
    FAIL();
  } catch (const ScriptError& e) {
    // A function that returns nothing counts as returning nil, which is not an int. The caller
    // gets an error instead of an invented 0.
    EXPECT_EQ(e.message(), "bad result from Lua function (number expected, got nil)");
  }
}

// Every API call leaves the stack as it found it, on success and on failure.
TEST(State, StackStaysBalancedAcrossTheApi) {
  State lua;
  lua.DoString("T = {x = 1}; function F(...) return ... end; function E() error('e') end");
  lua_State* L = lua.get();
  // Both handles stay alive during all the calls below. References are kept apart from the stack,
  // so they do not disturb the heights being compared.
  auto t = *lua.GetTable("T");
  auto f = *lua.GetFunction("F");
  // Failing calls are listed next to successful ones because an error leaves by a different path,
  // where a missing pop is easily overlooked. A new API function belongs in this list.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"DoString", [&] { lua.DoString("return 1, 2, 3"); }},
      {"DoString error", [&] { EXPECT_THROW(lua.DoString("error('x')"), ScriptError); }},
      {"LoadBuffer error", [&] { EXPECT_THROW((void)lua.LoadBuffer("(", "=x"), ScriptError); }},
      {"GetGlobal", [&] { (void)lua.GetGlobal("T"); }},
      {"SetGlobal", [&] { lua.SetGlobal("G", "v"); }},
      {"GetPath", [&] { (void)lua.GetPath("T.x"); }},
      {"GetPath error", [&] { EXPECT_THROW((void)lua.GetPath("T.x.y"), ScriptError); }},
      {"Table Get", [&] { (void)t.Get("x"); }},
      {"Table Set", [&] { t.Set("y", 2); }},
      {"Table Has", [&] { (void)t.Has("z"); }},
      {"Table Length", [&] { (void)t.Length(); }},
      {"Table Pairs", [&] { (void)t.Pairs(); }},
      {"Call",
       [&] {
         (void)f.Call({1, 2, 3});
       }},
      {"Call error", [&] { EXPECT_THROW(lua.Call("E"), ScriptError); }},
      {"Function<>", [&] { (void)(*lua.GetFunction<int(int)>("F"))(4); }},
      {"Function<> bad result",
       [&] { EXPECT_THROW((*lua.GetFunction<int()>("F"))(), ScriptError); }},
      {"Ref copy", [&] { TableRef copy = t; }},
      {"Same", [&] { (void)t.Same(f); }},
      {"Wrap/To", [&] { (void)lua.To<int>(lua.Wrap(5)); }},
      {"To error", [&] { EXPECT_THROW((void)lua.To<int>(Value("x")), BadValue); }},
      {"Namespace", [&] { (void)lua.Namespace("hearth.Sub"); }},
      {"Tick", [&] { (void)lua.Tick(); }},
      {"FullCollect", [&] { lua.FullCollect(); }},
  };
  for (const auto& [name, call] : calls) {
    // Measured anew for each entry, so a slot left behind by one call is not blamed on the next.
    int before = lua_gettop(L);
    call();
    EXPECT_EQ(lua_gettop(L), before) << name;
  }
}

TEST(State, HandlesReleaseExplicitlyOnDestructionAndAfterClose) {
  // Held by pointer so that the test can close the state while handles to it still exist.
  auto lua = std::make_unique<State>();
  long base = lua->LiveRefs();
  lua->DoString("T = {}");
  {
    TableRef t = *lua->GetTable("T");
    TableRef copy = t;
    // A copy takes a reference of its own, so releasing `t` below leaves `copy` usable.
    EXPECT_EQ(lua->LiveRefs(), base + 2);
    t.Release();
    EXPECT_FALSE(t.valid());
    t.Release();  // twice is harmless
    EXPECT_EQ(lua->LiveRefs(), base + 1);
    // A released handle throws when used; it does not behave like an empty table.
    EXPECT_THROW((void)t.Get("x"), ScriptError);
  }
  // The end of the block released `copy`.
  EXPECT_EQ(lua->LiveRefs(), base);

  // A table reachable only through a handle survives collection until released.
  TableRef kept =
      lua->DoString(
             "local t = setmetatable({}, {__gc = function() Collected = true end}); return t")[0]
          .AsTable();
  lua->FullCollect();
  // The script's local is gone, so the handle alone has kept the table from being finalized.
  EXPECT_TRUE(lua->GetGlobal("Collected").IsNil());
  kept.Release();
  lua->FullCollect();
  EXPECT_TRUE(lua->GetGlobal("Collected").AsBool());

  // A typed function, a plain function and a table all stay unreleased across the close, to check
  // that each kind of handle notices it.
  auto fn = *lua->GetFunction<int()>("math.random");
  FunctionRef raw = *lua->GetFunction("print");
  TableRef t = lua->Globals();
  lua.reset();
  EXPECT_FALSE(t.valid());
  EXPECT_THROW((void)t.Get("x"), ScriptError);
  EXPECT_THROW(fn(), ScriptError);
  EXPECT_THROW((void)raw.Call(), ScriptError);
  t.Release();  // after close: nothing to do, nothing touched
}

TEST(State, GcControls) {
  State lua;
  EXPECT_TRUE(lua.GcRunning());
  // The setters return the mode that was in force before. A new state is incremental, and the next
  // two results show first the generational mode set here and then the switch back.
  EXPECT_EQ(lua.SetGenerational(), GcMode::Incremental);
  EXPECT_EQ(lua.SetGc(200, 150), GcMode::Generational);
  EXPECT_EQ(lua.SetGc(0, 0), GcMode::Incremental);
  // Pause and step multiplier reach the collector (read back through the raw API).
  lua.SetGc(180, 300);
  // lua_gc returns the previous setting, and passing the same number leaves it unchanged.
  EXPECT_EQ(lua_gc(lua.get(), LUA_GCSETPAUSE, 180), 180);
  EXPECT_EQ(lua_gc(lua.get(), LUA_GCSETSTEPMUL, 300), 300);

  lua.StopGc();
  EXPECT_FALSE(lua.GcRunning());
  double before = lua.MemoryKb();
  // Each round drops a table and a string. With the collector stopped none of it is freed, so
  // memory has to grow.
  lua.DoString("for i = 1, 20000 do local t = {i, tostring(i)} end");
  double grown = lua.MemoryKb();
  EXPECT_GT(grown, before + 100);
  // The housekeeping tick collects even while automatic collection is stopped.
  bool finished = false;
  // A tick does part of a cycle and returns true when the cycle is finished. The bound lets the
  // test fail instead of hanging if that does not happen.
  for (int i = 0; i < 100000 && !finished; ++i) finished = lua.Tick();
  EXPECT_TRUE(finished);
  EXPECT_LT(lua.MemoryKb(), grown);
  lua.RestartGc();
  EXPECT_TRUE(lua.GcRunning());
  lua.DoString("for i = 1, 20000 do local t = {i, tostring(i)} end");
  lua.FullCollect();
  // The same amount of garbage was made again, so staying below the earlier peak shows that it was
  // freed.
  EXPECT_LT(lua.MemoryKb(), grown);
}

}  // namespace
}  // namespace kiln::lua
