#pragma once
// Shared fixture of the update UI tests: an engine on a manual clock, a runtime on it, the
// scene's "UIRoot/RootCanvas/ShowArea", and every log line captured.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"
#include "kiln/ui/ui.h"

namespace hearth::test {

class UpdateUiTest : public ::testing::Test {
 protected:
  UpdateUiTest() {
    logSub =
        engine.log().OnMessage([this](std::string_view text, std::string_view, kiln::LogType type) {
          (type == kiln::LogType::Error ? errors : infos).emplace_back(text);
        });
    auto* root = engine.CreateGameObject<kiln::RectTransform>("UIRoot");
    auto* canvas = engine.CreateGameObject<kiln::RectTransform>("RootCanvas");
    canvas->transform()->SetParent(root->transform(), false);
    canvas->AddComponent<kiln::Canvas>();
    showArea = engine.CreateGameObject<kiln::RectTransform>("ShowArea");
    showArea->transform()->SetParent(canvas->transform(), false);
    auto* rt = dynamic_cast<kiln::RectTransform*>(showArea->transform());
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
  }
  // The objects end while the whole fixture (and what its services capture) is alive.
  void TearDown() override { engine.Shutdown(); }
  void Frame(double dt = 1.0 / 30) {
    clock.Advance(dt);
    engine.Step();
  }
  int CountObjects(const std::string& name) const {
    int n = 0;
    for (auto* o : engine.AllObjects()) n += o->name() == name;
    return n;
  }

  kiln::ManualClock clock;
  kiln::Engine engine{{.clock = &clock, .logToStderr = false}};
  hearth::Runtime rt{engine};
  kiln::Log::Subscription logSub;
  std::vector<std::string> infos, errors;
  kiln::GameObject* showArea = nullptr;
};

}  // namespace hearth::test
