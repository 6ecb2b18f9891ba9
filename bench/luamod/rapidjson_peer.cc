#include "rapidjson_peer.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <vector>

namespace bench {
namespace {

// Each open container sits on the Lua stack; an object's pending key above it.
struct Handler {
  lua_State* L;
  int array_meta, object_meta;
  std::vector<lua_Integer> counts;  // per open container: elements so far, or -1 for an object

  bool Place() {
    if (counts.empty()) return true;
    if (counts.back() >= 0) {
      lua_rawseti(L, -2, ++counts.back());
    } else {
      lua_rawset(L, -3);
    }
    return true;
  }
  bool Open(bool array) {
    luaL_checkstack(L, 4, "json nesting");
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, array ? array_meta : object_meta);
    lua_setmetatable(L, -2);
    counts.push_back(array ? 0 : -1);
    return true;
  }
  bool Close() {
    counts.pop_back();
    return Place();
  }
  bool Null() {
    lua_pushlightuserdata(L, nullptr);  // stands in for the module's null
    return Place();
  }
  bool Bool(bool b) {
    lua_pushboolean(L, b);
    return Place();
  }
  bool Int(int i) {
    lua_pushinteger(L, i);
    return Place();
  }
  bool Uint(unsigned u) {
    lua_pushinteger(L, u);
    return Place();
  }
  bool Int64(int64_t i) {
    lua_pushinteger(L, i);
    return Place();
  }
  bool Uint64(uint64_t u) {  // from 2^32 on
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      lua_pushinteger(L, static_cast<lua_Integer>(u));
    } else {
      lua_pushnumber(L, static_cast<lua_Number>(u));
    }
    return Place();
  }
  bool Double(double d) {
    lua_pushnumber(L, d);
    return Place();
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return Place();
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return true;
  }
  bool StartObject() { return Open(false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
};

int Decode(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  Handler handler{L, lua_upvalueindex(1), lua_upvalueindex(2), {}};
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text);
  if (reader.Parse(stream, handler).IsError()) {
    lua_settop(L, 1);
    lua_pushnil(L);
    lua_pushliteral(L, "parse error");
    return 2;
  }
  return 1;
}

// An array when the raw length is positive, else an object of the string keys.
bool Write(lua_State* L, int index, rapidjson::Writer<rapidjson::StringBuffer>& w) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TLIGHTUSERDATA:
      return w.Null();
    case LUA_TBOOLEAN:
      return w.Bool(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
      return lua_isinteger(L, index) ? w.Int64(lua_tointeger(L, index))
                                     : w.Double(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return w.String(s, static_cast<rapidjson::SizeType>(n));
    }
    case LUA_TTABLE: {
      luaL_checkstack(L, 4, "json nesting");
      const auto length = static_cast<lua_Integer>(lua_rawlen(L, index));
      if (length > 0) {
        w.StartArray();
        for (lua_Integer i = 1; i <= length; ++i) {
          lua_rawgeti(L, index, i);
          const bool ok = Write(L, lua_gettop(L), w);
          lua_pop(L, 1);
          if (!ok) return false;
        }
        return w.EndArray();
      }
      w.StartObject();
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
          size_t n = 0;
          const char* key = lua_tolstring(L, -2, &n);
          w.Key(key, static_cast<rapidjson::SizeType>(n));
          if (!Write(L, lua_gettop(L), w)) {
            lua_pop(L, 2);
            return false;
          }
        }
        lua_pop(L, 1);
      }
      return w.EndObject();
    }
    default:
      return false;
  }
}

int Encode(lua_State* L) {
  lua_settop(L, 1);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!Write(L, 1, writer)) {
    lua_pushnil(L);
    lua_pushliteral(L, "unsupported value");
    return 2;
  }
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
  return 1;
}

}  // namespace

void PushJsonPeer(lua_State* L) {
  lua_createtable(L, 0, 2);
  luaL_getmetatable(L, "json.array");
  luaL_getmetatable(L, "json.object");
  lua_pushcclosure(L, Decode, 2);
  lua_setfield(L, -2, "decode");
  lua_pushcfunction(L, Encode);
  lua_setfield(L, -2, "encode");
}

}  // namespace bench
