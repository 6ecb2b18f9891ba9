/*
 * Tests how require finds modules through a loader given by C++, and how built-in libraries are
 * registered. A loader maps a module name to source text and a chunk name, or to nothing; Lua runs
 * the text once and caches the result. The tests count the loader's calls to see when it is
 * consulted, and read error messages to see how misses, syntax errors and exceptions reach the
 * script.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kiln/lua/state.h"

namespace kiln::lua {
namespace {

using ::testing::HasSubstr;

struct Modules {
  std::map<std::string, std::string> sources;
  std::map<std::string, int> asked;
  std::optional<ModuleChunk> operator()(const std::string& name) {
    // Counted before the lookup, so misses count too.
    ++asked[name];
    auto it = sources.find(name);
    if (it == sources.end()) return std::nullopt;
    return ModuleChunk{it->second, "@" + name};
  }
};

TEST(ModuleLoader, FindsModulesByNameAndRequireCachesThem) {
  State lua;
  Modules modules;
  modules.sources["Game.Game"] =
      "Loads = (Loads or 0) + 1; return { name = ..., file = select(2, ...) }";
  // std::ref makes the state call this very object. A copy would do its own counting, and `asked`
  // here would stay empty. `modules` must therefore outlive its use by the state.
  lua.SetModuleLoader(std::ref(modules));
  auto r = lua.DoString(
      "local a = require 'Game.Game'; local b = require 'Game.Game'; "
      "return a == b, a.name, a.file, Loads");
  EXPECT_TRUE(r[0].AsBool());
  EXPECT_EQ(r[1].AsString(), "Game.Game");
  EXPECT_EQ(r[2].AsString(), "@Game.Game");
  // The chunk raises Loads each time its body runs, so 1 means the second require came from the
  // cache.
  EXPECT_EQ(r[3].AsInteger(), 1);
  EXPECT_EQ(modules.asked["Game.Game"], 1);
}

TEST(ModuleLoader, SitsAfterPreloadAndBeforeTheFileSearchers) {
  State lua;
  Modules modules;
  modules.sources["lpeg"] = "return 'shadowed'";
  lua.SetModuleLoader(std::ref(modules));
  EXPECT_EQ(lua.DoString("return type(require 'lpeg')")[0].AsString(), "table");
  // operator[] creates a missing entry as 0, which here means the loader was not asked: the
  // preloaded library won.
  EXPECT_EQ(modules.asked["lpeg"], 0);
  // Lua's four standard searchers plus the module loader.
  EXPECT_EQ(lua.DoString("return #package.searchers")[0].AsInteger(), 5);
}

TEST(ModuleLoader, NotFoundFallsThroughWithItsLine) {
  State lua;
  Modules modules;
  lua.SetModuleLoader(std::ref(modules));
  try {
    lua.DoString("require 'Battle.Skill'");
    FAIL();
  } catch (const ScriptError& e) {
    // require joins the lines of all searchers that failed, so the text shows that the loader's
    // miss let the search go on to the files.
    EXPECT_THAT(e.message(), HasSubstr("module 'Battle.Skill' not found"));
    EXPECT_THAT(e.message(), HasSubstr("no field package.preload['Battle.Skill']"));
    EXPECT_THAT(e.message(), HasSubstr("no module 'Battle.Skill' in the module loader"));
    EXPECT_THAT(e.message(), HasSubstr("no file"));
  }
  EXPECT_EQ(modules.asked["Battle.Skill"], 1);
}

TEST(ModuleLoader, SyntaxAndLoaderFailuresReachTheScript) {
  State lua;
  lua.SetModuleLoader([](const std::string& name) -> std::optional<ModuleChunk> {
    if (name == "Broken.Syntax") return ModuleChunk{"return +", "@Broken/Syntax.lua"};
    // A C++ exception must become a Lua error that pcall can catch, rather than unwind through the
    // interpreter.
    throw std::runtime_error("bundle missing");
  });
  auto r = lua.DoString(R"(
    local ok1, e1 = pcall(require, 'Broken.Syntax')
    local ok2, e2 = pcall(require, 'Other.Module')
    return ok1, e1, ok2, e2)");
  EXPECT_FALSE(r[0].AsBool());
  // The leading @ of a chunk name marks a file name, and Lua drops it in messages.
  EXPECT_THAT(
      r[1].AsString(),
      HasSubstr(
          "error loading module 'Broken.Syntax' from the module loader:\n\tBroken/Syntax.lua:1:"));
  EXPECT_FALSE(r[2].AsBool());
  EXPECT_THAT(r[3].AsString(), HasSubstr("bundle missing"));
}

int OpenAnswer(lua_State* L) {
  // Follows the protocol for opening a library: leave the module table on the stack and return 1.
  // After the push the table is at -2, which is where setfield needs it.
  lua_createtable(L, 0, 1);
  lua_pushinteger(L, 42);
  lua_setfield(L, -2, "value");
  return 1;
}

TEST(Builtins, LpegIsUsableAndOthersRegisterTheSameWay) {
  State lua;
  auto r = lua.DoString(R"(
    local lpeg = require 'lpeg'
    local digits = lpeg.C(lpeg.R('09')^1)
    local list = lpeg.Ct(digits * (',' * digits)^0)
    local t = list:match('10,20,300')
    return #t, t[3], lpeg.match(lpeg.P'ab', 'abc')
  )");
  EXPECT_EQ(r[0].AsInteger(), 3);
  EXPECT_EQ(r[1].AsString(), "300");
  // A match without captures returns the position after the matched text: 'ab' fills 1 and 2, so
  // 3.
  EXPECT_EQ(r[2].AsInteger(), 3);

  lua.AddBuiltin("answer", OpenAnswer);
  EXPECT_EQ(lua.DoString("return require('answer').value")[0].AsInteger(), 42);
}

}  // namespace
}  // namespace kiln::lua
