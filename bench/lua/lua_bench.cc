// Crossing the Lua boundary, ours beside the raw C API in one run.
//
// Native → Lua: LumoManager::CallFunction("T.F", args) beside the raw C API doing the same
// work (the name given at run time, raw lookups, a traceback handler, every result read), and
// beside a bare lua_getglobal / lua_getfield / lua_pcall with literal names for reference.
// Lua → native: a static function, a member function and a
// property read registered through kiln::lua classes, beside hand-written lua_CFunctions doing
// the same work, reached through tables of the same depth (hearth.BenchMath.Add beside
// raw.Math.Add). A script loop of kLoop calls is one benchmark iteration; the call sites are
// written the way scripts write them, plus a form with the function held in a local.
// Runs every benchmark several times, interleaved, and prints per pair the median of ours ÷ peer
// over the repetitions and its spread (lowest to highest).

#include <benchmark/benchmark.h>

#include <algorithm>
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
  lua_newtable(L);
  lua_pushcfunction(L, RawAdd);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "Math");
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
        "local oursAdd, peerAdd = hearth.BenchMath.Add, raw.Math.Add "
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

// The same call with the arguments viewed in place and the results in a reused array.
void BM_Ours_CallFunctionInto(benchmark::State& state) {
  const Value args[] = {Value(1), Value(2)};
  LumoManager::Values results;
  for (auto _ : state) {
    LumoManager::CallFunction("T.F", args, results);
    benchmark::DoNotOptimize(results.data());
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

// The raw C API doing what CallFunction promises: the name arrives at run time (no literal,
// so Lua's string cache for literals does not apply), the lookup is raw, the call carries a
// traceback handler so a failure reports where it happened, and the results are read back.
int TracebackHandler(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

void BM_Peer_CallFunctionSameWork(benchmark::State& state) {
  lua_State* L = M().lua().get();
  const std::string name = std::string("T") + ".F";
  for (auto _ : state) {
    const std::string_view n = name;
    const size_t dot = n.find('.');
    const int base = lua_gettop(L);
    lua_pushcfunction(L, TracebackHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(L, n.data(), dot);
    if (lua_rawget(L, -2) != LUA_TTABLE) std::abort();
    lua_pushlstring(L, n.data() + dot + 1, n.size() - dot - 1);
    if (lua_rawget(L, -2) != LUA_TFUNCTION) std::abort();
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    if (lua_pcall(L, 2, LUA_MULTRET, base + 1) != LUA_OK) std::abort();
    for (int i = base + 4; i <= lua_gettop(L); ++i) benchmark::DoNotOptimize(lua_tointeger(L, i));
    lua_settop(L, base);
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
  LoopBench(s, "s = s + raw.Math.Add(i, 1)");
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
BENCHMARK(BM_Ours_CallFunctionInto);
BENCHMARK(BM_Peer_CallFunction);
BENCHMARK(BM_Peer_CallFunctionSameWork);
BENCHMARK(BM_Ours_Static);
BENCHMARK(BM_Peer_Static);
BENCHMARK(BM_Ours_StaticLocal);
BENCHMARK(BM_Peer_StaticLocal);
BENCHMARK(BM_Ours_Member);
BENCHMARK(BM_Peer_Member);
BENCHMARK(BM_Ours_Property);
BENCHMARK(BM_Peer_Property);

// Keeps every repetition's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    struct Pair {
      const char* what;
      const char* ours;
      const char* peer;
      double target;
    };
    // The CallFunction target is against the raw C API doing what CallFunction does; the bare
    // call (literal names, no traceback handler, one fixed result) is printed for reference.
    const Pair pairs[] = {
        {"native -> Lua  CallFunction(\"T.F\", args)", "BM_Ours_CallFunction",
         "BM_Peer_CallFunctionSameWork", 1.1},
        {"native -> Lua  CallFunction, into buffer ", "BM_Ours_CallFunctionInto",
         "BM_Peer_CallFunctionSameWork", 1.1},
        {"native -> Lua  CallFunction vs bare call ", "BM_Ours_CallFunction",
         "BM_Peer_CallFunction", 0},
        {"native -> Lua  into buffer vs bare call  ", "BM_Ours_CallFunctionInto",
         "BM_Peer_CallFunction", 0},
        {"Lua -> native  static function           ", "BM_Ours_Static", "BM_Peer_Static", 1.1},
        {"Lua -> native  static, held local        ", "BM_Ours_StaticLocal", "BM_Peer_StaticLocal",
         1.1},
        {"Lua -> native  member function           ", "BM_Ours_Member", "BM_Peer_Member", 1.15},
        {"Lua -> native  property read             ", "BM_Ours_Property", "BM_Peer_Property", 1.3},
    };
    std::printf("\nours / peer: median of %s repetitions [lowest, highest] (target)\n",
                times_.empty() ? "0" : std::to_string(times_.begin()->second.size()).c_str());
    for (const Pair& p : pairs) {
      auto o = times_.find(p.ours), q = times_.find(p.peer);
      if (o == times_.end() || q == times_.end()) continue;
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(o->second.size(), q->second.size()); ++i)
        ratios.push_back(o->second[i] / q->second[i]);
      std::sort(ratios.begin(), ratios.end());
      const double median = ratios[ratios.size() / 2];
      if (p.target == 0) {
        std::printf("%s  %.2fx [%.2f, %.2f]  (reference)\n", p.what, median, ratios.front(),
                    ratios.back());
        continue;
      }
      std::printf("%s  %.2fx [%.2f, %.2f]  (%.2fx) %s\n", p.what, median, ratios.front(),
                  ratios.back(), p.target, median <= p.target ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

// Defaults: 9 interleaved repetitions (the machine is shared); flags given later win.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {reps.data(), interleave.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  M();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
