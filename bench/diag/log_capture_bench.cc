// What the crash-report capture and the on-screen console add to every line of the engine's
// log: 100,000 lines through the log alone, then the same lines with `BuglyManager`
// initialised (its capture posting each error and exception through a bridge that takes the
// call and drops it) and `OutLog` started, in one run. Prints the best of five rounds per
// line for both, and the difference, for all-error lines (every line posted and kept) and for
// a mix of one error in ten lines.
//
//   build/release/bench/diag/hearth_diag_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hearth/diag/bugly_manager.h"
#include "hearth/diag/out_log.h"
#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace {

constexpr int kLines = 100000;
constexpr int kRounds = 5;

// A Java side that answers every call.
class AcceptingBridge final : public kiln::JavaBridge {
 public:
  void CallStatic(std::string_view, std::string_view,
                  const std::vector<kiln::JavaValue>&) override {
    ++calls;
  }
  void CallActivity(std::string_view, const std::vector<kiln::JavaValue>&) override { ++calls; }
  long calls = 0;
};

// Nanoseconds per line, best of the rounds.
double PerLine(kiln::Log& log, const std::vector<std::string>& texts, int errorEvery) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
      const std::string& text = texts[static_cast<std::size_t>(i) % texts.size()];
      if (i % errorEvery == 0)
        log.Error(text);
      else
        log.Info(text);
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kLines);
  }
  return best;
}

}  // namespace

int main() {
  kiln::Engine engine({.logToStderr = false});
  hearth::Runtime runtime{engine};
  auto bridge = std::make_shared<AcceptingBridge>();
  hearth::Platform().bridge = bridge;

  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i)
    texts.push_back("LuaLogError: [string \"Game/Battle\"]:" + std::to_string(100 + i) +
                    ": attempt to index a nil value (field 'unit" + std::to_string(i) + "')");

  const int mixes[] = {1, 10};
  double alone[2], attached[2];
  for (int m = 0; m < 2; ++m) alone[m] = PerLine(engine.log(), texts, mixes[m]);

  hearth::BuglyManager::Instance().Init("bench", false, false, "appid", false, 0);
  engine.CreateGameObject("Boot")->AddComponent<hearth::OutLog>();
  engine.Step();  // the console starts its capture
  for (int m = 0; m < 2; ++m) attached[m] = PerLine(engine.log(), texts, mixes[m]);

  std::printf("%d log lines, best of %d rounds, ns per line\n", kLines, kRounds);
  std::printf("%-22s %12s %22s %12s\n", "lines", "log alone", "with capture+console", "difference");
  const char* names[] = {"all errors", "one error in ten"};
  bool within = true;
  for (int m = 0; m < 2; ++m) {
    const double diff = attached[m] - alone[m];
    within = within && diff < 2000;
    std::printf("%-22s %12.1f %22.1f %12.1f\n", names[m], alone[m], attached[m], diff);
  }
  std::printf("bridge calls: %ld, console lines kept: %zu\n", bridge->calls,
              hearth::OutLog::mLines().size());
  std::printf("difference under 2000 ns per line: %s\n", within ? "yes" : "no");
  return 0;
}
