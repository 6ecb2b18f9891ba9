#pragma once
// Shared by the diagnostics tests: an engine on a manual clock with scripted input, a fresh
// runtime, a recording Java bridge and the log's lines as "<level letter> <text>".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth::testing {

class DiagTest : public ::testing::Test {
 protected:
  DiagTest() {
    engine.log().SetStderr(false);
    lines_ = engine.log().OnMessage([this](std::string_view text, std::string_view,
                                           kiln::LogType type) {
      static constexpr char kLetter[] = {'E', 'A', 'W', 'I', 'X'};
      lines.push_back(std::string(1, kLetter[static_cast<int>(type)]) + " " + std::string(text));
    });
    Platform().bridge = bridge;
  }
  void Frame(double seconds = 1.0 / 30) {
    clock.Advance(seconds);
    engine.Step();
  }
  bool HasLine(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  kiln::ManualClock clock;
  kiln::ScriptedInput input;
  kiln::Engine engine{{.clock = &clock, .input = &input, .logToStderr = false}};
  Runtime runtime{engine};
  std::shared_ptr<kiln::RecordingJavaBridge> bridge = std::make_shared<kiln::RecordingJavaBridge>();
  std::vector<std::string> lines;

 private:
  kiln::Log::Subscription lines_;
};

}  // namespace hearth::testing
