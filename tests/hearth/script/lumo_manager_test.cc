#include "hearth/script/lumo_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hearth/config/env_config.h"
#include "hearth/script/lua_updater.h"
#include "hearth/script/script_fixture.h"
#include "hearth/util/platform_utility.h"

namespace hearth {
namespace {

using kiln::lua::ScriptError;
using kiln::lua::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LumoManagerTest : public testing::ScriptTest {
 protected:
  // Asset names carry the part of the module name after the first segment, dots kept:
  // Game.UI.Login is stored as UI.Login.lua in the game bundle.
  void WriteScriptBundles() {
    testing::WriteBundle(dir_.path() / "lua/game.kiln3d",
                         {{"Game.lua", "return 'bundle Game'"},
                          {"UI.Login.lua", "return 'bundle UI.Login'"},
                          {"Missing.lua", "return 'bundle Missing'"}});
    testing::WriteBundle(dir_.path() / "lua/config.kiln3d", {{"Item.lua", "return 'bundle Item'"}});
    testing::WriteBundle(dir_.path() / "lua/battle.kiln3d",
                         {{"Skill.lua", "return 'bundle Skill'"}});
  }

  // Works for modules that return a string. Lua keeps a loaded module, so a second require of the
  // same name does not reach the loader again.
  std::string Require(const std::string& module) {
    return Lua().DoString("return require '" + module + "'")[0].AsString();
  }

  // The error text of a require that must fail.
  std::string RequireFails(const std::string& module) {
    // pcall turns the failure into two results, false and the error text, so DoString itself does
    // not throw.
    auto r = Lua().DoString("return pcall(require, '" + module + "')");
    EXPECT_FALSE(r[0].AsBool()) << module;
    return r[1].AsString();
  }
};

TEST_F(LumoManagerTest, ModulesMapToBundleByFirstSegmentAndAssetByTheRest) {
  WriteScriptBundles();
  struct Case {
    const char* module;
    const char* text;
  };
  const Case cases[] = {
      {"Game.Game", "bundle Game"},
      {"Game.UI.Login", "bundle UI.Login"},
      {"Config.Item", "bundle Item"},
      {"Battle.Skill", "bundle Skill"},
  };
  for (const auto& c : cases) EXPECT_EQ(Require(c.module), c.text) << c.module;
  // One request per first segment, reused by every later module of that segment.
  EXPECT_THAT(source_->requests,
              ElementsAre("lua/game.kiln3d", "lua/config.kiln3d", "lua/battle.kiln3d"));
  EXPECT_THAT(LumoManager::state().luaBundle.size(), 3u);
  EXPECT_TRUE(TakeErrors().empty());
}

// The game's machine runs what the content server sent: text chunks only, and no way to start
// a process or load native code.
TEST_F(LumoManagerTest, TheGameMachineLoadsTextOnlyAndReachesNoProcessOrNativeCode) {
  const std::string binary =
      Lua().DoString("return string.dump(function() return 'ran' end)")[0].AsString();
  testing::WriteBundle(dir_.path() / "lua/game.kiln3d", {{"Bin.lua", binary}});
  EXPECT_THAT(RequireFails("Game.Bin"), HasSubstr("attempt to load a binary chunk (mode is 't')"));
  auto r = Lua().Call(Lua().LoadBuffer(R"(
    local bin = ...
    return select(2, load(bin)), table.concat({type(os.execute), type(io.popen),
        type(package.loadlib), type(package.cpath), #package.searchers}, " ")
  )",
                                       "=probe"),
                      {Value(binary)});
  EXPECT_EQ(r[0].AsString(), "attempt to load a binary chunk (mode is 't')");
  EXPECT_EQ(r[1].AsString(), "nil nil nil nil 3");
  TakeErrors();
}

TEST_F(LumoManagerTest, ClearForgetsBundlesSoTheNextModuleRequestsAgain) {
  WriteScriptBundles();
  EXPECT_EQ(Require("Game.Game"), "bundle Game");
  LumoManager::Clear();
  EXPECT_TRUE(LumoManager::state().luaBundle.empty());
  // A different module of the same segment is used here, since Lua would answer Game.Game from its
  // own table of loaded modules without asking the loader.
  EXPECT_EQ(Require("Game.UI.Login"), "bundle UI.Login");
  EXPECT_THAT(source_->requests, ElementsAre("lua/game.kiln3d", "lua/game.kiln3d"));
}

TEST_F(LumoManagerTest, RequireFallsThroughQuietlyAndItsErrorSaysWhyTheBundlesLackTheModule) {
  WriteScriptBundles();
  // No dot: no bundle's module; Lua's own searchers find the file, and nothing is logged.
  testing::WriteText(dir_.path() / "plain" / "json.lua", "return 'from file searcher'");
  Lua().DoString("package.path = '" + dir_.str() + "plain/?.lua'");
  EXPECT_EQ(Require("json"), "from file searcher");
  EXPECT_TRUE(TakeErrors().empty());

  // An asset the bundle does not hold: require's error says so, the log stays quiet.
  EXPECT_THAT(RequireFails("Game.Nope"),
              HasSubstr("no module 'Game.Nope' in the module loader: bundle: no asset Nope"));
  EXPECT_TRUE(TakeErrors().empty());

  // A bundle that does not exist is requested once; its failure stays recorded.
  (void)RequireFails("Zed.One");
  EXPECT_THAT(RequireFails("Zed.Two"),
              HasSubstr("no module 'Zed.Two' in the module loader: script bundle lua/zed.kiln3d "
                        "is not loaded: "));
  EXPECT_EQ(std::count(source_->requests.begin(), source_->requests.end(), "lua/zed.kiln3d"), 1);
  EXPECT_TRUE(TakeErrors().empty());

  // Asked for directly (not by require), a missing file is an error, with a trace that names
  // the file and line of the code that asked.
  EXPECT_FALSE(LumoManager::LoadFile("Game.Nope"));
  auto errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], StartsWith("Game.Nope\nbundle: no asset Nope\n  at "));
  EXPECT_FALSE(LumoManager::LoadFile("json"));
  errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0],
              StartsWith("json\nmodule name has no '.' (no script bundle to look in)\n"));
}

TEST_F(LumoManagerTest, AModuleRequiredBeforeABundleSourceIsSetIsFoundOnceOneIs) {
  WriteScriptBundles();
  LumoManager::state().config.bundles = nullptr;
  EXPECT_THAT(RequireFails("Game.Game"), HasSubstr("script bundle lua/game.kiln3d is not loaded"));
  LumoManager::state().config.bundles = source_;
  EXPECT_EQ(Require("Game.Game"), "bundle Game");
  EXPECT_THAT(source_->requests, ElementsAre("lua/game.kiln3d"));
}

TEST_F(LumoManagerTest, WindowsPlatformsPreferLooseFilesAndFallBackToBundles) {
  WriteScriptBundles();
  testing::WriteText(dir_.path() / "Lua/Game/Game.lua", "return 'loose Game'");
  PlatformUtility::SetCurrent(kiln::RuntimePlatform::WindowsPlayer);
  // The loose file wins without a bundle request; for Game.UI.Login there is none, so the bundle
  // is requested after all.
  EXPECT_EQ(Require("Game.Game"), "loose Game");
  EXPECT_TRUE(source_->requests.empty());
  EXPECT_EQ(Require("Game.UI.Login"), "bundle UI.Login");
  EXPECT_THAT(source_->requests, ElementsAre("lua/game.kiln3d"));

  // Elsewhere the loose file is not looked at.
  PlatformUtility::SetCurrent(kiln::RuntimePlatform::Android);
  // LoadFile is called directly because Game.Game is already loaded, and a require would return
  // the kept result whatever the platform.
  EXPECT_EQ(*LumoManager::LoadFile("Game.Game"), "return 'bundle Game'");
}

TEST_F(LumoManagerTest, ReadFileMatchesOneExtensionIgnoringCaseAndMetaFiles) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // under Lua/Game/UI
    std::optional<std::string> expected;
  };
  // Just the last extension is taken off before comparing: Login.lua.txt becomes Login.lua, which
  // is not Login, while a file without an extension matches as it stands. Names ending in .meta
  // are passed over even when the rest matches.
  const Case cases[] = {
      {"script beside its meta file",
       {{"Login.lua.meta", "meta"}, {"Login.lua", "script"}},
       "script"},
      {"two extensions are not one", {{"Login.lua.txt", "no"}}, std::nullopt},
      {"letter case does not matter", {{"LOGIN.Lua", "upper"}}, "upper"},
      {"a meta file alone", {{"Login.meta", "meta"}}, std::nullopt},
      {"other names", {{"Logout.lua", "x"}, {"Login2.lua", "y"}}, std::nullopt},
      {"no extension", {{"Login", "bare"}}, "bare"},
  };
  for (const auto& c : cases) {
    testing::ScratchDir root;
    for (const auto& [file, text] : c.files)
      testing::WriteText(root.path() / "Lua/Game/UI" / file, text);
    EXPECT_EQ(LumoManager::ReadFile("Game/UI/Login", root.str() + "Lua/"), c.expected) << c.name;
    EXPECT_EQ(LumoManager::ReadFile("Game.UI.Login", root.str() + "Lua/"), c.expected) << c.name;
  }
  testing::ScratchDir empty;
  EXPECT_EQ(LumoManager::ReadFile("Game/UI/Login", empty.str() + "Lua/"), std::nullopt);
  // A directory of the wanted name is not a script.
  testing::fs::create_directories(empty.path() / "Lua/Game/UI/Login");
  EXPECT_EQ(LumoManager::ReadFile("Game/UI/Login", empty.str() + "Lua/"), std::nullopt);
}

TEST_F(LumoManagerTest, OpenLibsMakesTheNativeModulesRequirable) {
  auto r = Lua().DoString(
      "return type(require 'rapidjson'), type(require 'lpeg'), type(require 'pb'), "
      "type(require 'protoc'), require('rapidjson').encode({1, 2})");
  EXPECT_EQ(r[0].AsString(), "table");
  EXPECT_EQ(r[1].AsString(), "table");
  EXPECT_EQ(r[2].AsString(), "table");
  EXPECT_EQ(r[3].AsString(), "table");
  EXPECT_EQ(r[4].AsString(), "[1,2]");
  auto sub = Lua().DoString(
      "return type(require 'pb.buffer'), type(require 'pb.slice'), type(require 'pb.conv'), "
      "type(require 'pb.io')");
  for (auto& v : sub) EXPECT_EQ(v.AsString(), "table") << "the pb submodules are requirable";
  EXPECT_TRUE(TakeErrors().empty());
}

// The cases of what scripts see from "pb" and "protoc" (also run by Debian's lua5.4 on the .so
// modules, see tests/kiln/luamod) hold in the client's own machine; the chunk raises listing
// the cases that differ.
TEST_F(LumoManagerTest, NativePbModulesPassTheCompatCases) {
  std::ifstream in(HEARTH_PB_COMPAT_CASES, std::ios::binary);
  ASSERT_TRUE(in) << HEARTH_PB_COMPAT_CASES;
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Value> r;
  try {
    r = Lua().DoString(text.str(), "pb_compat_cases.lua");
  } catch (const ScriptError& e) {
    FAIL() << e.what();
  }
  ASSERT_EQ(r.size(), 1u);
  EXPECT_GT(r[0].AsInteger(), 50);
}

TEST_F(LumoManagerTest, StartRequestsTheThreeBundlesThenAddsTheTickComponentAFrameLater) {
  WriteScriptBundles();
  auto env = std::make_shared<EnvConfig>();
  env->loadLuaFromAssetBundle = true;
  EnvConfig::SetInstance(env);
  auto* manager = engine_.CreateGameObject("GameManager");
  struct Host : kiln::Component {};
  auto* host = manager->AddComponent<Host>();
  int loaded = 0;
  // The routine runs up to its first wait inside StartRoutine, so the machine and the three
  // requests are there before a frame has passed. The callback and the tick component come after
  // the wait.
  auto handle = host->StartRoutine(LumoManager::Start([&] {
    ++loaded;
    // The loaded flag is already set when the callback runs.
    EXPECT_TRUE(LumoManager::isLoad());
  }));
  ASSERT_NE(LumoManager::luaEnv(), nullptr);
  // WriteScriptBundles writes no core bundle, yet the start still runs to its end.
  EXPECT_THAT(source_->requests,
              ElementsAre("lua/game.kiln3d", "lua/core.kiln3d", "lua/config.kiln3d"));
  EXPECT_FALSE(LumoManager::isLoad());
  EXPECT_EQ(manager->GetComponent<LuaUpdater>(), nullptr);
  Frame();
  EXPECT_TRUE(LumoManager::isLoad());
  EXPECT_EQ(loaded, 1);
  EXPECT_NE(manager->GetComponent<LuaUpdater>(), nullptr);
  EXPECT_FALSE(handle.running());
  // Modules of a requested segment reuse the request made at start.
  EXPECT_EQ(Require("Game.Game"), "bundle Game");
  EXPECT_EQ(source_->requests.size(), 3u);
}

// The tick component goes where the facade puts its managers: a scene's "GameManager" that is
// switched off is still the manager object, not a reason for a second one.
TEST_F(LumoManagerTest, TheManagerObjectIsTheFacadesEvenWhenItIsInactive) {
  auto* manager = engine_.CreateGameObject("GameManager");
  manager->SetActive(false);
  EXPECT_EQ(LumoManager::ManagerObject(), manager);
  int named = 0;
  for (auto* o : engine_.AllObjects()) named += o->name() == "GameManager";
  EXPECT_EQ(named, 1);
}

TEST_F(LumoManagerTest, StartWithoutScriptBundlesRequestsNothing) {
  EnvConfig::SetInstance(std::make_shared<EnvConfig>());
  auto* manager = engine_.CreateGameObject("Other");
  struct Host : kiln::Component {};
  (void)manager->AddComponent<Host>()->StartRoutine(LumoManager::Start());
  Frame();
  EXPECT_TRUE(source_->requests.empty());
  // Without a configured object the tick component goes onto "GameManager".
  auto* gm = engine_.Find("GameManager");
  ASSERT_NE(gm, nullptr);
  EXPECT_NE(gm->GetComponent<LuaUpdater>(), nullptr);
}

// Adds a script that records calls. An entry of calls is {name, arguments...}, so slot 1 is the
// name and the first argument is in slot 2. Net also has a key that contains a dot, for names with
// more than one.
class CallFunctionTest : public LumoManagerTest {
 protected:
  // Running a script here starts the machine, so the tests of this class begin with one.
  void SetUp() override {
    Lua().DoString(R"(
      calls = {}
      local function note(name) return function(...) calls[#calls + 1] = {name, ...} return name end end
      Net = { Ping = note("Net.Ping"), ["Deep.Name"] = note("Net.Deep.Name"),
              Fail = function() error("script broke") end }
      Global = note("Global")
    )");
  }
  // The vector counts from 0 while the Lua table counts from 1, so Calls()[0] and CallName(1)
  // speak of the same call.
  std::vector<Value> Calls() {
    std::vector<Value> out;
    auto calls = Lua().GetTable("calls");
    for (std::int64_t i = 1; i <= calls->Length(); ++i) out.push_back(calls->Get(i));
    return out;
  }
  std::string CallName(std::int64_t i) {
    return Lua().GetTable("calls")->Get(i).AsTable().Get(1).AsString();
  }
};

// A name is split at its first dot: Net.Deep.Name means the key Deep.Name in the table Net.
// Without a dot it names a global function.
TEST_F(CallFunctionTest, NamesResolveAsTableFunctionGlobalOrRestOfName) {
  auto r = LumoManager::CallFunction("Net.Ping", {Value(7), Value("x")});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].AsString(), "Net.Ping");
  (void)LumoManager::CallFunction("Global", {});
  (void)LumoManager::CallFunction("Net.Deep.Name", {});
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(CallName(1), "Net.Ping");
  EXPECT_EQ(Lua().GetTable("calls")->Get(1).AsTable().Get(2).AsInteger(), 7);
  EXPECT_EQ(Lua().GetTable("calls")->Get(1).AsTable().Get(3).AsString(), "x");
  EXPECT_EQ(CallName(2), "Global");
  EXPECT_EQ(CallName(3), "Net.Deep.Name");
  EXPECT_TRUE(TakeErrors().empty());
}

// Names are remembered across calls; what they name is looked up every time.
TEST_F(CallFunctionTest, RepeatedNamesSeeReplacedFunctionsAndManyNamesStayDistinct) {
  Lua().DoString(R"(
    Many = {}
    for i = 1, 12 do Many["F" .. i] = function() return i end end
    Many.F = function() return "short" end
  )");
  // The first round fills the name cache and the second reads from it. F1 is the beginning of F10,
  // F11 and F12, and Many.F is the beginning of all twelve names, so a match by prefix would give
  // a wrong number.
  for (int round = 0; round < 2; ++round)
    for (int i = 1; i <= 12; ++i)
      EXPECT_EQ(LumoManager::CallFunction("Many.F" + std::to_string(i), {})[0].AsInteger(), i);
  EXPECT_EQ(LumoManager::CallFunction("Many.F", {})[0].AsString(), "short");
  Lua().DoString("Many.F = function() return 'replaced' end");
  EXPECT_EQ(LumoManager::CallFunction("Many.F", {})[0].AsString(), "replaced");
  Lua().DoString("Many = { F = function() return 'new table' end }");
  EXPECT_EQ(LumoManager::CallFunction("Many.F", {})[0].AsString(), "new table");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(CallFunctionTest, MissingTableRequiresItsModuleLogsAndCallsNothing) {
  Lua().DoString(R"(
    package.preload['Game'] = function()
      Game = { OnDestroy = function() calls[#calls + 1] = {'Game.OnDestroy'} end }
      return Game
    end)");
  // Requiring the module defines the table, but the call that found it missing is dropped and
  // returns no results; the caller has to call again.
  EXPECT_TRUE(LumoManager::CallFunction("Game.OnDestroy", {}).empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_THAT(TakeErrors(), ElementsAre("获取table失败:Game"));
  // The module ran: the next call finds the table.
  (void)LumoManager::CallFunction("Game.OnDestroy", {});
  EXPECT_EQ(Calls().size(), 1u);

  // A table whose module cannot be found: the require failure is logged too.
  EXPECT_TRUE(LumoManager::CallFunction("Nowhere.F", {}).empty());
  auto errors = TakeErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_THAT(errors, ::testing::Contains(HasSubstr("module 'Nowhere' not found")));
  EXPECT_EQ(errors.back(), "获取table失败:Nowhere");
}

TEST_F(CallFunctionTest, MissingFunctionsAndScriptErrorsThrowToTheCaller) {
  // Here the table exists, so no module is required and nothing is logged; the error goes to the
  // caller as an exception. A missing table, by contrast, logs and returns.
  EXPECT_THROW((void)LumoManager::CallFunction("Net.Nope", {}), ScriptError);
  EXPECT_THROW((void)LumoManager::CallFunction("NoGlobal", {}), ScriptError);
  try {
    (void)LumoManager::CallFunction("Net.Fail", {});
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.message(), HasSubstr("script broke"));
    EXPECT_THAT(e.traceback(), StartsWith("stack traceback:"));
  }
  EXPECT_TRUE(TakeErrors().empty());
}

// Names found only through metamethods (a class table inheriting its functions, a global
// table with a fallback) resolve as a plain script lookup would; the array-free form writes the
// results over its argument array without reading freed values.
TEST_F(CallFunctionTest, MetamethodLookupsAndTheArrayFreeForm) {
  // Lazy.Hello takes both fallbacks: the global table's __index yields Derived for Lazy, then
  // Derived's __index yields Hello from Base. Other missing globals still give nil.
  Lua().DoString(R"(
    local Base = { Hello = function(n) return 'hello ' .. n end }
    Derived = setmetatable({}, { __index = Base })
    setmetatable(_G, { __index = function(_, k) if k == 'Lazy' then return Derived end end })
  )");
  lua_State* L = Lua().get();
  const int top = lua_gettop(L);
  EXPECT_EQ(LumoManager::CallFunction("Derived.Hello", {Value(1)})[0].AsString(), "hello 1");
  EXPECT_EQ(LumoManager::CallFunction("Lazy.Hello", {Value(2)})[0].AsString(), "hello 2");
  // Arguments and results share one array. The 3 must reach Lua before slot 0 is replaced by the
  // result string, which the recorded call confirms.
  LumoManager::Values buffer{Value(3)};
  LumoManager::CallFunction("Net.Ping", buffer, buffer);
  ASSERT_EQ(buffer.size(), 1u);
  EXPECT_EQ(buffer[0].AsString(), "Net.Ping");
  EXPECT_EQ(Lua().DoString("return calls[1][2]")[0].AsInteger(), 3);
  EXPECT_THROW(LumoManager::CallFunction("Derived.Nope", {}, buffer), ScriptError);
  // Covers the throwing call too: values left behind on an error would raise the top.
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(TakeErrors().empty());
}

// The array-free form overwrites its array in place whatever the result count and kinds, gives
// back the references of handles it overwrites or drops, leaves the array alone when the call
// throws, and keeps the stack balanced on every exit.
TEST_F(CallFunctionTest, TheArrayFreeFormReusesItsArray) {
  Lua().DoString(R"(
    Multi = { Three = function() return 1, 'a string too long for the small buffer', {} end,
              Ints = function() return 4, 5, 6 end, Echo = function(...) return ... end,
              None = function() end }
    package.preload['Later'] = function() Later = {} end
  )");
  lua_State* L = Lua().get();
  const int top = lua_gettop(L);
  const long refs = Lua().LiveRefs();
  LumoManager::Values buffer;
  LumoManager::CallFunction("Multi.Three", {}, buffer);
  ASSERT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer[0].AsInteger(), 1);
  EXPECT_EQ(buffer[1].AsString(), "a string too long for the small buffer");
  EXPECT_TRUE(buffer[2].IsTable());
  EXPECT_EQ(Lua().LiveRefs(), refs + 1);
  LumoManager::CallFunction("Multi.Ints", {}, buffer);  // the table slot becomes an integer
  EXPECT_THAT(buffer, ElementsAre(Value(4), Value(5), Value(6)));
  EXPECT_EQ(Lua().LiveRefs(), refs);
  LumoManager::CallFunction("Multi.Three", {}, buffer);
  const Value args[] = {Value(2.0), Value(true)};
  LumoManager::CallFunction("Multi.Echo", args, buffer);  // shrinking drops the table
  ASSERT_EQ(buffer.size(), 2u);
  EXPECT_EQ(buffer[0].type(), Value::Type::Number);
  EXPECT_TRUE(buffer[1].AsBool());
  EXPECT_EQ(Lua().LiveRefs(), refs);
  EXPECT_THROW(LumoManager::CallFunction("Net.Fail", {}, buffer), ScriptError);
  EXPECT_EQ(buffer.size(), 2u);
  // More arguments and results than the lists hold inline, through both forms.
  const LumoManager::Values five{1, "a string too long for the small buffer", 3.5, false, 5};
  EXPECT_EQ(LumoManager::CallFunction("Multi.Echo", five), five);
  LumoManager::CallFunction("Multi.Echo", five, buffer);
  EXPECT_EQ(buffer, five);
  LumoManager::CallFunction("Multi.Echo", args, buffer);
  LumoManager::CallFunction("Multi.None", {}, buffer);
  EXPECT_TRUE(buffer.empty());
  LumoManager::CallFunction("Later.F", args, buffer);  // the table is missing: required, dropped
  EXPECT_TRUE(buffer.empty());
  EXPECT_THAT(TakeErrors(), ElementsAre("获取table失败:Later"));
  EXPECT_EQ(lua_gettop(L), top);
}

// The name cache compares sizes and last bytes first: names alike in both stay distinct, and
// an empty name (which has no function) fails the same way on every call.
TEST_F(CallFunctionTest, CachedNamesAlikeInSizeAndLastByteStayDistinct) {
  Lua().DoString(R"(
    Pair = { Ping = function() return 'ping' end, Pong = function() return 'pong' end }
    Pbir = { Ping = function() return 'other table' end }
  )");
  // The three names have nine characters and end in g: Pair.Ping and Pair.Pong differ in one
  // letter near the end, Pair.Ping and Pbir.Ping in the second letter. The second round meets them
  // in the cache.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(LumoManager::CallFunction("Pair.Ping", {})[0].AsString(), "ping");
    EXPECT_EQ(LumoManager::CallFunction("Pair.Pong", {})[0].AsString(), "pong");
    EXPECT_EQ(LumoManager::CallFunction("Pbir.Ping", {})[0].AsString(), "other table");
    EXPECT_THROW((void)LumoManager::CallFunction("", {}), ScriptError);
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(CallFunctionTest, SendMsgAndDispatchNotifyCallTheirScriptNames) {
  // Without the function, DispatchNotify does nothing.
  LumoManager::DispatchNotify({Value("GAME_LaterUpdate_Complete")});
  EXPECT_TRUE(Calls().empty());
  Lua().DoString(R"(
    function GDispatchNotify(name, value) calls[#calls + 1] = {'notify', name, value} end
    Network = { SendMsg = function(id, msg) calls[#calls + 1] = {'send', id, msg.text} end })");
  LumoManager::DispatchNotify({Value("FIGHT_SkillCall"), Value(false)});
  // A Lua table crosses as a handle, and the script reads its field itself; id and message arrive
  // as two plain arguments.
  auto msg = Lua().DoString("return { text = 'hi' }")[0].AsTable();
  LumoManager::SendMsg(1001, msg);
  ASSERT_EQ(Calls().size(), 2u);
  auto first = Calls()[0].AsTable();
  EXPECT_EQ(first.Get(2).AsString(), "FIGHT_SkillCall");
  EXPECT_FALSE(first.Get(3).AsBool());
  auto second = Calls()[1].AsTable();
  EXPECT_EQ(second.Get(1).AsString(), "send");
  EXPECT_EQ(second.Get(2).AsInteger(), 1001);
  EXPECT_EQ(second.Get(3).AsString(), "hi");
  EXPECT_TRUE(TakeErrors().empty());
}

// Built on the fixture that runs no setup script, so no machine exists. Lookups return empty, and
// DispatchNotify and SetGc do nothing, but CallFunction throws.
TEST_F(LumoManagerTest, WithoutAMachineLookupsAnswerNothing) {
  EXPECT_FALSE(LumoManager::GetTable("Net"));
  EXPECT_FALSE(LumoManager::GetLuaFunc("Net", "Ping"));
  EXPECT_FALSE(LumoManager::CallLuaFunc("Net", "Ping", {}));
  EXPECT_FALSE(LumoManager::CallLuaField("Net", "x"));
  LumoManager::DispatchNotify({Value("x")});
  LumoManager::SetGc(200, 200);
  EXPECT_THROW((void)LumoManager::CallFunction("Net.Ping", {}), ScriptError);
  EXPECT_EQ(LumoManager::getTraceback(), " lua Traceback error \nthe Lua machine is not started");
  EXPECT_EQ(LumoManager::luaEnv(), nullptr);
}

TEST_F(CallFunctionTest, TableLookupsAndFieldReads) {
  Lua().DoString("Net.count = 3 Net.flag = false");
  EXPECT_TRUE(LumoManager::GetTable("Net"));
  EXPECT_FALSE(LumoManager::GetTable("Nope"));
  EXPECT_FALSE(LumoManager::GetTable("Global"));  // a function, not a table

  EXPECT_TRUE(LumoManager::GetLuaFunc("Net", "Ping"));
  // Without a table name the function is looked up among the globals.
  EXPECT_TRUE(LumoManager::GetLuaFunc(std::nullopt, "Global"));
  EXPECT_FALSE(LumoManager::GetLuaFunc("Net", "Nope"));
  // A missing function in an existing table gives an empty result, but a missing table throws.
  EXPECT_THROW((void)LumoManager::GetLuaFunc("Nope", "Ping"), ScriptError);

  const long refs = Lua().LiveRefs();
  auto results = LumoManager::CallLuaFunc("Net", "Ping", {Value(1)});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].AsString(), "Net.Ping");
  EXPECT_EQ(Lua().LiveRefs(), refs);  // function and table handles released
  EXPECT_THROW((void)LumoManager::CallLuaFunc("Net", "Nope", {}), ScriptError);
  EXPECT_THROW((void)LumoManager::CallLuaFunc("Nope", "Ping", {}), ScriptError);

  EXPECT_EQ(LumoManager::CallLuaField("Net", "count")->AsInteger(), 3);
  EXPECT_FALSE(LumoManager::CallLuaField("Net", "missing"));
  // No table name gives an empty result; a named table that does not exist throws.
  EXPECT_FALSE(LumoManager::CallLuaField(std::nullopt, "count"));
  EXPECT_THROW((void)LumoManager::CallLuaField("Nope", "count"), ScriptError);
}

TEST_F(LumoManagerTest, TracebackTextAndItsFailures) {
  (void)Lua();
  EXPECT_THAT(LumoManager::getTraceback(), StartsWith("stack traceback:"));
  Lua().DoString("debug.traceback = function() end");
  EXPECT_EQ(LumoManager::getTraceback(), "");
  // Level 0 keeps Lua from putting a position in front, so the message is exactly "no trace".
  Lua().DoString("debug.traceback = function() error('no trace', 0) end");
  EXPECT_EQ(LumoManager::getTraceback(), " lua Traceback error \nno trace");
}

TEST_F(LumoManagerTest, SetGcReachesTheMachine) {
  Lua().StopGc();
  LumoManager::SetGc(150, 300);
  // This call returns the previous mode, and without numbers it leaves pause and step multiplier
  // as they are, so they can still be read below.
  EXPECT_EQ(Lua().DoString("return collectgarbage('incremental')")[0].AsString(), "incremental");
  // The previous settings come back from a second call (Lua keeps them approximately).
  auto r = Lua().DoString(
      "local a = collectgarbage('setpause', 100) local b = collectgarbage('setstepmul', 100) "
      "return a, b");
  // If values are kept in steps of 4, for instance, 150 comes back as 148; the tolerance allows
  // for that.
  EXPECT_NEAR(r[0].AsNumber(), 150, 4);
  EXPECT_NEAR(r[1].AsNumber(), 300, 4);
}

}  // namespace
}  // namespace hearth
