#pragma once
// Shared test helpers: an engine on a manual clock with scripted input, and a component
// that records every callback it receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/core/engine.h"

namespace kiln::testing {

using Journal = std::vector<std::string>;

// Records "<tag>.<Callback>" for every callback.
class Recorder : public Component {
 public:
  Recorder(Journal* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void OnGUI() override { Note("OnGUI"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

 private:
  void Note(const char* what) { journal_->push_back(tag_ + "." + what); }
  Journal* journal_;
  std::string tag_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : engine_(Options()) {}
  EngineOptions Options() {
    EngineOptions o;
    o.clock = &clock_;
    o.input = &input_;
    o.logToStderr = false;
    return o;
  }
  // One frame after advancing the clock by dt.
  void Frame(double dt = 0.1) {
    clock_.Advance(dt);
    engine_.Step();
  }
  Journal Take() { return std::exchange(journal_, {}); }

  Journal journal_;  // before the engine: shutdown callbacks still write to it
  ManualClock clock_;
  ScriptedInput input_;
  Engine engine_;
};

}  // namespace kiln::testing
