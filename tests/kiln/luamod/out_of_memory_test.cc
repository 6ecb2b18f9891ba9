// Lua allocation failures raise errors that longjmp through the modules' frames. Every budget
// below fails a different allocation; the run must neither crash nor leak (ASan checks both).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiln/luamod/luamod.h"

namespace kiln::luamod {
namespace {

// Byte count of one Lua state's live blocks. The limit starts at SIZE_MAX, so nothing is refused
// until the test lowers it.
struct Budget {
  size_t used = 0;
  size_t limit = SIZE_MAX;
};

// Follows the lua_Alloc contract: for a new block osize is a type tag, not a size, so it counts as
// 0, and nsize 0 means free. Only growth is refused, and the old block then stays valid and
// counted. With used 1000 and limit 1010, growing 40 to 60 bytes would reach 1020 and returns
// null.
void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* budget = static_cast<Budget*>(ud);
  const size_t old_size = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    budget->used -= old_size;
    return nullptr;
  }
  if (nsize > old_size && budget->used - old_size + nsize > budget->limit) return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (block != nullptr) budget->used = budget->used - old_size + nsize;
  return block;
}

// Sets globals, not locals, because the separately compiled kWork chunk reads them.
constexpr const char* kSetup = R"(
  json, pb, protoc = require 'rapidjson', require 'pb', require 'protoc'
  compiler = protoc.new()
  assert(compiler:load('syntax = "proto3"; message M { int64 a = 1; repeated string s = 2; ' ..
                       'map<string, M> kids = 3; }', 'm.proto'))
  doc = '{"a": [1, 2.5, "x", {"b": null, "c": [true, false]}], "d": "' .. string.rep('y', 300) .. '"}'
  value = {a = 5, s = {'one', 'two', string.rep('z', 200)}, kids = {k = {a = 1, s = {'q'}}}}
)";

constexpr const char* kWork = R"(
  local t = json.decode(doc)
  local text = json.encode(t, {sort_keys = true, pretty = true})
  json.encode(t)
  local bytes = pb.encode('M', value)
  local m = pb.decode('M', bytes)
  compiler:compile('syntax = "proto3"; message N { string n = 1; }', 'n.proto')
  assert(pb.load(assert(compiler:compile('syntax = "proto3"; import "m.proto"; message N2 { M m = 1; }', 'n2.proto'))))
  for name in pb.types() do end
  for name in pb.fields('M') do end
  return #text + #bytes + m.a
)";

TEST(OutOfMemoryTest, EveryFailedAllocationUnwindsCleanly) {
  int completed = 0;
  // The step widens with the budget, 31 bytes at first and 131 at 20000, so small budgets are
  // probed most densely.
  int failed = 0;
  // Budgets grow until the work completes, then a few more run to the end.
  for (size_t extra = 0; completed < 3 && extra < 4'000'000; extra += 31 + extra / 200) {
    // Declared before the state and outliving it, since lua_close still frees through it.
    Budget budget;
    lua_State* L = lua_newstate(LimitedAlloc, &budget);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
    luaL_requiref(L, "pb", luaopen_pb, 0);
    luaL_requiref(L, "protoc", luaopen_protoc, 0);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, kSetup), LUA_OK) << lua_tostring(L, -1);
    // Compiled before the limit drops, so failures land in the running work.
    ASSERT_EQ(luaL_loadstring(L, kWork), LUA_OK);
    // Collecting first leaves only reachable data in used, making extra the true headroom.
    lua_gc(L, LUA_GCCOLLECT);
    budget.limit = budget.used + extra;
    const int status = lua_pcall(L, 0, 1, 0);
    // Lifted at once, as reading the error or closing the state may allocate.
    budget.limit = SIZE_MAX;
    if (status == LUA_OK) {
      ++completed;
    } else {
      ++failed;
      ASSERT_EQ(lua_gettop(L), 1);
      const std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
      EXPECT_TRUE(error.find("not enough memory") != std::string::npos ||
                  error.find("out of memory") != std::string::npos)
          << error;
    }
    lua_close(L);
  }
  std::printf("%d runs failed, %d completed\n", failed, completed);
  // The range covers both failing and fully successful runs.
  EXPECT_GT(failed, 0);
  // Fails if the loop ended on its size cap without one success.
  EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace kiln::luamod
