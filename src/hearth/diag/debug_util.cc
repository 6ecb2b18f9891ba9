#include "hearth/diag/debug_util.h"

#include <cmath>
#include <map>
#include <memory>

#include "hearth/config/env_config.h"
#include "hearth/diag/float_text.h"
#include "hearth/runtime/runtime.h"
#include "hearth/util/object_pool.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

// A pooled stopwatch over the engine's clock.
struct Stopwatch {
  double startedAt = 0;
};

struct DebugUtilState {
  std::map<std::string, std::unique_ptr<Stopwatch>, std::less<>> startTimes;
  std::int32_t defaultThreshold = 30;
};

DebugUtilState& State() {
  return Runtime::Current().State<DebugUtilState>();
}

bool IsDebug() {
  if (!Runtime::HasCurrent()) return false;  // no runtime, no debug switch
  auto config = EnvConfig::Instance();
  return config && config->isDebug;
}

double Now() {
  kiln::Engine* engine = Runtime::Current().engine();
  return engine ? engine->clock().Now() : 0.0;
}

}  // namespace

void DebugUtil::Start(const std::string& key) {
  if (!IsDebug()) return;
  auto& state = State();
  try {
    auto watch = ObjectPool::Pop<Stopwatch>();
    watch->startedAt = Now();
    state.startTimes[key] = std::move(watch);
  } catch (const std::exception&) {
    state.startTimes.erase(key);
  }
}

std::int32_t DebugUtil::Stop(const std::string& key, std::int32_t threshold,
                             const std::string& info) {
  if (!IsDebug()) return 0;
  auto& state = State();
  auto it = state.startTimes.find(key);
  if (it == state.startTimes.end()) return 0;
  if (threshold == 0) threshold = state.defaultThreshold;
  // Whole milliseconds, as a stopwatch counts them; the rounding guards against a clock
  // difference like 0.031 coming out as 30.999….
  const double seconds = Now() - it->second->startedAt;
  const auto elapsed = static_cast<std::int32_t>(std::floor(seconds * 1000.0 + 1e-6));
  if (elapsed > threshold) {
    kiln::Engine* engine = Runtime::Current().engine();
    const double gameTime = engine ? engine->time().time() : 0.0;
    Runtime::Current().log().Warning(key + "耗时:" + std::to_string(elapsed) + "毫秒。" + info +
                                     FloatText(static_cast<float>(gameTime)));
  }
  auto watch = std::move(it->second);
  state.startTimes.erase(it);
  watch->startedAt = 0;
  ObjectPool::Push(std::move(watch));
  return elapsed;
}

void DebugUtil::SetThreshold(std::int32_t value) {
  State().defaultThreshold = value;
}

std::int32_t DebugUtil::defaultThreshold() {
  return State().defaultThreshold;
}

}  // namespace hearth
