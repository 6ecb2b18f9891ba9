#pragma once

// A fresh Lua state per test with the native modules registered in package.preload, as a host
// registers built-ins. Run() executes a chunk and returns its error text ("" on success);
// results stay on the stack for the test to read.

#include <gtest/gtest.h>

#include <string>

#include "kiln/luamod/luamod.h"

namespace kiln::luamod {

class LuaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_rapidjson);
    lua_setfield(L, -2, "rapidjson");
    lua_pushcfunction(L, luaopen_pb);
    lua_setfield(L, -2, "pb");
    lua_pushcfunction(L, luaopen_protoc);
    lua_setfield(L, -2, "protoc");
    lua_pop(L, 2);
  }
  void TearDown() override { lua_close(L); }

  // Runs `chunk`, leaving its results on a cleared stack.
  std::string Run(const std::string& chunk) {
    lua_settop(L, 0);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != LUA_OK ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
      std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
      lua_settop(L, 0);
      return error;
    }
    return "";
  }

  // The result at `index` as bytes ("<nil>" when nil, "<type>" when not a string or number).
  std::string Str(int index) {
    if (lua_isnil(L, index)) return "<nil>";
    if (!lua_isstring(L, index)) return std::string("<") + luaL_typename(L, index) + ">";
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
  }

  lua_State* L = nullptr;
};

}  // namespace kiln::luamod
