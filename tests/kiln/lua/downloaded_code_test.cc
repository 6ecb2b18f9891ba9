// The two kinds of machine: local scripts get all of Lua; downloaded scripts load text chunks
// only (a damaged binary chunk can crash the virtual machine) and reach no process or native
// library.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kiln/lua/state.h"
#include "scratch_dir.h"

namespace kiln::lua {
namespace {

// Writes a binary chunk returning 1 (bin.lua), a text chunk returning its arguments' sum
// (text.lua) and a binary module (binmod.lua) into `dir`, and puts `dir` on package.path.
constexpr const char* kSetup = R"lua(
  local dir = ...
  local bin = string.dump(function() return 1 end)
  local function write(name, bytes)
    local f = assert(io.open(dir .. "/" .. name, "wb"))
    f:write(bytes)
    f:close()
  end
  write("bin.lua", bin)
  write("binmod.lua", bin)
  write("text.lua", "local a, b = ... return (a or 2) + (b or 3)")
  write("textmod.lua", "return 'text module'")
  package.path = dir .. "/?.lua"
  BIN = bin
  -- A damaged copy: the kind of chunk that crashed the machine under ASan.
  DAMAGED = bin:sub(1, 20) .. string.rep("\255", 8) .. bin:sub(29)
  DIR = dir
)lua";

class MachinesTest : public ::testing::Test {
 protected:
  MachinesTest() : dir_(scratch::FreshDirectory("kiln_lua_machines_")) {}
  ~MachinesTest() override { std::filesystem::remove_all(dir_); }

  void SetUp(State& lua) { lua.Call(lua.LoadBuffer(kSetup, "=setup"), {lua.Wrap(dir_.string())}); }
  static std::string Run(State& lua, const std::string& code) {
    auto r = lua.DoString("return tostring(select(2, pcall(function() " + code + " end)))");
    return r[0].AsString();
  }

  std::filesystem::path dir_;
};

TEST_F(MachinesTest, DownloadedScriptsLoadTextOnly) {
  State lua(ScriptOrigin::Downloaded);
  SetUp(lua);
  const std::string binary = "attempt to load a binary chunk (mode is 't')";
  struct Case {
    const char* code;
    std::string result;  // tostring of the first result, or of the error
  } cases[] = {
      {"return select(2, load(BIN))", binary},
      {"return select(2, load(DAMAGED))", binary},
      {"return select(2, load(BIN, 'x', 'bt'))", binary},
      {"return select(2, load(BIN, 'x', 'b'))", "binary chunks are not accepted"},
      {"local parts = {BIN} return select(2, load(function() return table.remove(parts) end))",
       binary},
      {"return load('return 1 + 1')()", "2"},
      {"X = 7 return load('return X')()", "7"},
      {"return load('return X', 'c', 't', {X = 5})()", "5"},
      {"return load('return X', 'c', nil, {X = 6})()", "6"},
      // An explicit nil environment stays nil, as in Lua's own load.
      {"return select(2, pcall(load('return X', 'c', 't', nil))):find('_ENV') ~= nil", "true"},
      {"return select(2, loadfile(DIR .. '/bin.lua'))", binary},
      {"return loadfile(DIR .. '/text.lua')(1, 1)", "2"},
      {"return loadfile(DIR .. '/text.lua', 'bt', {})()", "5"},
      {"return select(2, loadfile(DIR .. '/bin.lua', 'b'))", "binary chunks are not accepted"},
      {"return dofile(DIR .. '/text.lua')", "5"},
      {"return dofile(DIR .. '/bin.lua')", ""},  // the message ends with the file: checked below
      {"return require 'textmod'", "text module"},
  };
  for (const Case& c : cases) {
    const std::string got = Run(lua, c.code);
    if (c.result.empty()) {
      EXPECT_NE(got.find(binary), std::string::npos) << c.code << ": " << got;
      continue;
    }
    EXPECT_EQ(got, c.result) << c.code;
  }
  const std::string module = Run(lua, "return require 'binmod'");
  EXPECT_NE(module.find("error loading module 'binmod' from file '" +
                        (dir_ / "binmod.lua").string() + "':\n\t"),
            std::string::npos)
      << module;
  EXPECT_NE(module.find(binary), std::string::npos) << module;
  EXPECT_NE(
      Run(lua, "return require 'nowhere'").find("no file '" + (dir_ / "nowhere.lua").string()),
      std::string::npos);
}

TEST_F(MachinesTest, DownloadedScriptsReachNoProcessOrNativeCodeWhileLocalOnesKeepAll) {
  const char* probe =
      "return table.concat({type(os.execute), type(io.popen), type(package.loadlib), "
      "type(package.cpath), #package.searchers, type(io.open), type(os.time)}, ' ')";
  State downloaded(ScriptOrigin::Downloaded);
  EXPECT_EQ(downloaded.DoString(probe)[0].AsString(), "nil nil nil nil 3 function function");
  State local;
  EXPECT_EQ(local.DoString(probe)[0].AsString(),
            "function function function string 5 function function");

  // The local machine takes binary chunks as Lua does.
  SetUp(local);
  EXPECT_EQ(Run(local, "return load(BIN)()"), "1");
  EXPECT_EQ(Run(local, "return dofile(DIR .. '/bin.lua')"), "1");
  EXPECT_EQ(Run(local, "return require 'binmod'"), "1");
}

}  // namespace
}  // namespace kiln::lua
