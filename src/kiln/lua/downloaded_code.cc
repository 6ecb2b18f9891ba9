#include "kiln/lua/downloaded_code.h"

#include <cstring>

// Every function here is a plain C frame that owns nothing, so Lua errors may pass through.
namespace kiln::lua::detail {
namespace {

constexpr const char* kNoBinary = "binary chunks are not accepted";

// Calls the library function in upvalue 1 with its mode argument (upvalue 2 gives its place)
// forced to "t". A caller that asked for binary chunks only gets the failure load would give.
int TextOnly(lua_State* L) {
  const int modeArg = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  const char* mode = luaL_optstring(L, modeArg, "bt");
  if (std::strchr(mode, 't') == nullptr) {
    luaL_pushfail(L);
    lua_pushstring(L, kNoBinary);
    return 2;
  }
  // Padding stops short of the environment argument, whose absence differs from nil.
  if (lua_gettop(L) < modeArg) lua_settop(L, modeArg);
  lua_pushliteral(L, "t");
  lua_replace(L, modeArg);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int DoFileContinue(lua_State* L, int, lua_KContext) {
  return lua_gettop(L) - 1;
}

// dofile, loading text only.
int DoFileText(lua_State* L) {
  const char* file = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, file, "t") != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, DoFileContinue);
  return DoFileContinue(L, 0, 0);
}

// Lua's file searcher over package.path (upvalue 1 is the package table), loading text only.
int SearchLuaText(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, lua_upvalueindex(1), "path");
  if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
  lua_getfield(L, lua_upvalueindex(1), "searchpath");
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_call(L, 2, 2);  // the file name, or nil and the list of places tried
  if (lua_isnil(L, 3)) return 1;
  lua_pop(L, 1);
  const char* file = lua_tostring(L, 3);
  if (luaL_loadfilex(L, file, "t") != LUA_OK)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                      lua_tostring(L, -1));
  lua_pushvalue(L, 3);
  return 2;
}

void WrapTextOnly(lua_State* L, const char* name, int modeArg) {
  lua_getglobal(L, name);
  lua_pushinteger(L, modeArg);
  lua_pushcclosure(L, TextOnly, 2);
  lua_setglobal(L, name);
}

void Remove(lua_State* L, const char* library, const char* field) {
  lua_getglobal(L, library);
  lua_pushnil(L);
  lua_setfield(L, -2, field);
  lua_pop(L, 1);
}

}  // namespace

void RestrictToDownloadedCode(lua_State* L) {
  WrapTextOnly(L, "load", 3);
  WrapTextOnly(L, "loadfile", 2);
  lua_pushcfunction(L, DoFileText);
  lua_setglobal(L, "dofile");

  Remove(L, "os", "execute");
  Remove(L, "io", "popen");
  Remove(L, "package", "loadlib");
  Remove(L, "package", "cpath");
  // The searchers as opened: preload, Lua files, C libraries, all-in-one C libraries.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, SearchLuaText, 1);
  lua_rawseti(L, -2, 2);
  for (lua_Integer i = static_cast<lua_Integer>(lua_rawlen(L, -1)); i > 2; --i) {
    lua_pushnil(L);
    lua_rawseti(L, -2, i);
  }
  lua_pop(L, 2);
}

}  // namespace kiln::lua::detail
