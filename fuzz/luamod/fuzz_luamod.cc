// libFuzzer entry for the native Lua modules, fed as a game feeds them what a server sends. The
// first byte picks the mode (mod 6), the rest is the input: 0 rapidjson.decode and a round trip,
// 1 rapidjson.Document, 2 pb.decode of a fixed schema and a round trip, 3 pb.load of a
// FileDescriptorSet, 4 pb.unpack / pb.slice / pb.buffer steps, 5 protoc over .proto text. The
// checks live in driver.lua (its path is compiled in as LUAMOD_DRIVER); one Lua state serves
// every input, with a full collection after each so that boxes are destroyed while the input
// that made them is still the current one.

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kiln/luamod/luamod.h"

#ifndef LUAMOD_DRIVER
#error "LUAMOD_DRIVER must name fuzz/luamod/driver.lua"
#endif

namespace {

[[noreturn]] void Die(const char* what, const char* detail) {
  std::fprintf(stderr, "fuzz_luamod: %s: %s\n", what, detail != nullptr ? detail : "?");
  std::abort();
}

// fail(message): a broken contract found by the driver.
int Fail(lua_State* L) {
  Die("check failed", luaL_tolstring(L, 1, nullptr));
}

class Harness {
 public:
  Harness() : L_(luaL_newstate()) {
    if (L_ == nullptr) Die("setup", "cannot create a Lua state");
    // Descriptors with bad UTF-8 names make libprotobuf log an error per parse.
    google::protobuf::SetLogHandler(nullptr);
    luaL_openlibs(L_);
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "preload");
    lua_pushcfunction(L_, luaopen_rapidjson);
    lua_setfield(L_, -2, "rapidjson");
    lua_pushcfunction(L_, luaopen_pb);
    lua_setfield(L_, -2, "pb");
    lua_pushcfunction(L_, luaopen_protoc);
    lua_setfield(L_, -2, "protoc");
    lua_settop(L_, 0);
    if (luaL_loadfile(L_, LUAMOD_DRIVER) != LUA_OK) Die("driver", lua_tostring(L_, -1));
    lua_pushcfunction(L_, Fail);
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) Die("driver", lua_tostring(L_, -1));
    if (!lua_isfunction(L_, -1)) Die("driver", "did not return a function");
    run_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness() { lua_close(L_); }

  void Run(const std::uint8_t* data, std::size_t size) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, run_);
    lua_pushinteger(L_, data[0]);
    lua_pushlstring(L_, reinterpret_cast<const char*>(data + 1), size - 1);
    int status = LUA_OK;
    try {
      status = lua_pcall(L_, 2, 0, 0);
    } catch (...) {
      Die("exception", "a C++ exception left the Lua call");
    }
    // The driver guards every module call, so an error here is the driver's own.
    if (status != LUA_OK) Die("driver error", lua_tostring(L_, -1));
    lua_settop(L_, 0);
    lua_gc(L_, LUA_GCCOLLECT);
  }

 private:
  lua_State* L_;
  int run_ = LUA_NOREF;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  if (size == 0) return 0;
  harness.Run(data, size);
  return 0;
}
