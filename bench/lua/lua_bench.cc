// Crossing the Lua boundary, ours beside the raw C API in one run.
//
// Native → Lua: LumoManager::CallFunction("T.F", args) beside lua_getglobal / lua_getfield /
// lua_pcall on the same function. Lua → native: a static function, a member function and a
// property read registered through kiln::lua classes, beside hand-written lua_CFunctions doing
// the same work. A script loop of kLoop calls is one benchmark iteration; the call sites are
// written the way scripts write them, plus a form with the function held in a local.
// Prints ours ÷ peer for each pair after the table.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "kiln/core/log.h"
#include "kiln/lua/state.h"

namespace {

using hearth::LumoManager;
using kiln::lua::Value;

constexpr int kLoop = 1000;

struct Counter {
  std::int64_t value = 0;
  std::int64_t Add(std::int64_t n) { return value += n; }
};

struct MathTag {};

// --- hand-written peers -------------------------------------------------------------------

int RawAdd(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

constexpr const char* kRawCounter = "RawCounter";

int RawCounterNew(lua_State* L) {
  new (lua_newuserdatauv(L, sizeof(Counter), 0)) Counter();
  luaL_setmetatable(L, kRawCounter);
  return 1;
}

int RawCounterAdd(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, kRawCounter));
  lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2)));
  return 1;
}

// Methods from the method table (upvalue), the property by name.
int RawCounterIndex(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, kRawCounter));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "value") == 0) {
    lua_pushinteger(L, c->value);
    return 1;
  }
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  return luaL_error(L, "'RawCounter' has no member '%s'", key);
}

void RegisterPeers(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, RawAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, RawCounterNew);
  lua_setfield(L, -2, "Counter");
  lua_setglobal(L, "raw");

  luaL_newmetatable(L, kRawCounter);
  lua_newtable(L);
  lua_pushcfunction(L, RawCounterAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcclosure(L, RawCounterIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

// --- the machine ----------------------------------------------------------------------------

class Machine {
 public:
  Machine() : runtime_(log_) {
    LumoManager::CreateEnv();
    kiln::lua::State& lua = *LumoManager::luaEnv();
    auto ns = lua.Namespace("hearth");
    ns.Class<MathTag>("BenchMath").StaticMethod("Add", [](std::int64_t a, std::int64_t b) {
      return a + b;
    });
    ns.Class<Counter>("BenchCounter")
        .Constructor()
        .Method("Add", &Counter::Add)
        .ReadOnlyField("value", &Counter::value);
    RegisterPeers(lua.get());
    lua.DoString(R"(
      T = {}
      function T.F(a, b) return a + b end
    )");
  }
  kiln::lua::State& lua() { return *LumoManager::luaEnv(); }

  // A compiled loop `function(n) ... end` kept in the registry.
  int Loop(const std::string& body) {
    lua_State* L = lua().get();
    std::string code =
        "local ours, peer = hearth.BenchCounter(), raw.Counter() "
        "local oursAdd, peerAdd = hearth.BenchMath.Add, raw.Add "
        "return function(n) local s = 0 for i = 1, n do " +
        body + " end return s end";
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }
  void RunLoop(int ref) {
    lua_State* L = lua().get();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, kLoop);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }

 private:
  kiln::Log log_;
  hearth::Runtime runtime_;
};

Machine& M() {
  static Machine machine;
  return machine;
}

// --- native → Lua ---------------------------------------------------------------------------

void BM_Ours_CallFunction(benchmark::State& state) {
  const LumoManager::Values args{Value(1), Value(2)};
  for (auto _ : state) {
    auto r = LumoManager::CallFunction("T.F", args);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Peer_CallFunction(benchmark::State& state) {
  lua_State* L = M().lua().get();
  for (auto _ : state) {
    lua_getglobal(L, "T");
    lua_getfield(L, -1, "F");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) std::abort();
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 2);
  }
}

// --- Lua → native ---------------------------------------------------------------------------

void LoopBench(benchmark::State& state, const char* body) {
  const int ref = M().Loop(body);
  for (auto _ : state) M().RunLoop(ref);
  state.SetItemsProcessed(state.iterations() * kLoop);
  luaL_unref(M().lua().get(), LUA_REGISTRYINDEX, ref);
}

void BM_Ours_Static(benchmark::State& s) {
  LoopBench(s, "s = s + hearth.BenchMath.Add(i, 1)");
}
void BM_Peer_Static(benchmark::State& s) {
  LoopBench(s, "s = s + raw.Add(i, 1)");
}
void BM_Ours_StaticLocal(benchmark::State& s) {
  LoopBench(s, "s = s + oursAdd(i, 1)");
}
void BM_Peer_StaticLocal(benchmark::State& s) {
  LoopBench(s, "s = s + peerAdd(i, 1)");
}
void BM_Ours_Member(benchmark::State& s) {
  LoopBench(s, "s = s + ours:Add(1)");
}
void BM_Peer_Member(benchmark::State& s) {
  LoopBench(s, "s = s + peer:Add(1)");
}
void BM_Ours_Property(benchmark::State& s) {
  LoopBench(s, "s = s + ours.value");
}
void BM_Peer_Property(benchmark::State& s) {
  LoopBench(s, "s = s + peer.value");
}

BENCHMARK(BM_Ours_CallFunction);
BENCHMARK(BM_Peer_CallFunction);
BENCHMARK(BM_Ours_Static);
BENCHMARK(BM_Peer_Static);
BENCHMARK(BM_Ours_StaticLocal);
BENCHMARK(BM_Peer_StaticLocal);
BENCHMARK(BM_Ours_Member);
BENCHMARK(BM_Peer_Member);
BENCHMARK(BM_Ours_Property);
BENCHMARK(BM_Peer_Property);

// Keeps every run's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    struct Pair {
      const char* what;
      const char* ours;
      const char* peer;
      double target;
    };
    const Pair pairs[] = {
        {"native -> Lua  CallFunction(\"T.F\")", "BM_Ours_CallFunction", "BM_Peer_CallFunction",
         1.1},
        {"Lua -> native  static function    ", "BM_Ours_Static", "BM_Peer_Static", 1.1},
        {"Lua -> native  static, held local ", "BM_Ours_StaticLocal", "BM_Peer_StaticLocal", 1.1},
        {"Lua -> native  member function    ", "BM_Ours_Member", "BM_Peer_Member", 1.15},
        {"Lua -> native  property read      ", "BM_Ours_Property", "BM_Peer_Property", 1.3},
    };
    std::printf("\nours / peer (target)\n");
    for (const Pair& p : pairs) {
      auto o = times_.find(p.ours), q = times_.find(p.peer);
      if (o == times_.end() || q == times_.end()) continue;
      const double ratio = o->second / q->second;
      std::printf("%s  %.2fx  (%.2fx) %s\n", p.what, ratio, p.target,
                  ratio <= p.target ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  M();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
