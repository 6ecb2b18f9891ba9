// The deferred update as the client wires it: the controller's start hook runs the flow, and
// the flow's notifications reach the scripts' "GDispatchNotify" with the name first — held
// while the game's main module is not loaded yet, never dropped.

#include <gtest/gtest.h>

#include <memory>

#include "hearth/client/client_services.h"
#include "hearth/client/script_notify.h"
#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/update/version_manager.h"
#include "hearth/update/versions.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

// Runs an engine on a manual clock, with a Lua GDispatchNotify that records its calls. Got()
// returns them as text, arguments joined by commas and calls by semicolons, so one comparison
// covers content and order.
class LaterUpdateWiringTest : public ::testing::Test {
 protected:
  LaterUpdateWiringTest()
      : engine_(kiln::EngineOptions{.clock = &clock_, .logToStderr = false}), runtime_(engine_) {
    LumoManager::CreateEnv();
    // The environment must exist before this, since Lua() dereferences it. select('#', ...) counts
    // nil arguments too, and the extra parentheses cut select's result to a single value.
    Lua().DoString(R"lua(
      got = {}
      function GDispatchNotify(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
        got[#got + 1] = table.concat(parts, ",")
      end
    )lua");
  }
  // The config instance is shared by the whole process; without this reset, checkVersion set in
  // one test would reach the next.
  ~LaterUpdateWiringTest() override { EnvConfig::SetInstance(nullptr); }

  kiln::lua::State& Lua() { return *LumoManager::luaEnv(); }
  std::string Got() { return Lua().DoString("return table.concat(got, ';')")[0].AsString(); }
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      clock_.Advance(1.0 / 30);
      engine_.Step();
    }
  }

  // Declared before the engine, which keeps its address and is destroyed before it.
  kiln::ManualClock clock_;
  kiln::Engine engine_;
  Runtime runtime_;
};

TEST_F(LaterUpdateWiringTest, NotificationsWaitForTheMainModuleAndKeepTheirOrder) {
  NotifyScripts("GAME_LaterUpdate_Progress", {std::int64_t{5}, std::int64_t{10}, 1.5});
  NotifyScripts("GAME_LaterUpdate_Complete", {});
  // Several frames pass to show that time alone does not release the queue.
  Step(3);
  EXPECT_EQ(Got(), "") << "held until Game.Game is loaded";
  Lua().DoString("package.loaded['Game.Game'] = true");
  // One frame after the module appears, both notifications arrive in the order they were sent.
  Step(1);
  EXPECT_EQ(Got(), "GAME_LaterUpdate_Progress,5,10,1.5;GAME_LaterUpdate_Complete");
  NotifyScripts("GAME_LaterUpdate_Complete", {std::string("now")});
  EXPECT_EQ(Got(),
            "GAME_LaterUpdate_Progress,5,10,1.5;GAME_LaterUpdate_Complete;"
            "GAME_LaterUpdate_Complete,now")
      << "delivered at once when the scripts are up";
}

TEST_F(LaterUpdateWiringTest, TheHandOverHookCompletesAnEmptyDeferredListForTheScripts) {
  const auto update = InstallClientServices().update();
  ASSERT_NE(ClientLaterUpdateFlow(), nullptr);
  auto start = [&update](std::int32_t type, const std::string& name) {
    update->StartLaterUpdate(type, name);
  };
  // Marked as loaded up front, so notifications are delivered at once and the test needs no Step.
  Lua().DoString("package.loaded['Game.Game'] = true");

  start(2, "");
  EXPECT_EQ(Got(), "") << "without a version check there is no deferred update";

  auto config = std::make_shared<EnvConfig>();
  config->checkVersion = true;
  EnvConfig::SetInstance(config);
  // The result below depends on this: with nothing to download, StartLaterUpdate reports
  // completion within the call.
  ASSERT_TRUE(resfw::Versions::state().later.laterUpdateFileList.empty());
  start(2, "");
  EXPECT_EQ(Got(), "GAME_LaterUpdate_Complete");
}

}  // namespace
}  // namespace hearth
