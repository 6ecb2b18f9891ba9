// The "rapidjson" case table (rapidjson_cases.lua) inside the client's Lua machine, with the
// module registered as a built-in as the client registers it. CTest runs the same table through
// rapidjson.so in Debian's lua5.4 (kiln_luamod_rapidjson_cases).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kiln/lua/state.h"
#include "kiln/luamod/luamod.h"

namespace kiln::luamod {
namespace {

TEST(RapidjsonCases, InTheClientsLuaMachine) {
  std::ifstream file(std::string(LUAMOD_TEST_DIR) + "/rapidjson_cases.lua", std::ios::binary);
  ASSERT_TRUE(file) << "rapidjson_cases.lua not found";
  std::stringstream code;
  code << file.rdbuf();
  kiln::lua::State lua;
  lua.AddBuiltin("rapidjson", luaopen_rapidjson);
  try {
    lua.DoString(code.str(), "@rapidjson_cases.lua");
  } catch (const kiln::lua::ScriptError& e) {
    ADD_FAILURE() << e.message();
  }
}

}  // namespace
}  // namespace kiln::luamod
