/*
 * Drives the component that forwards frame ticks to the Lua globals Update, LateUpdate and
 * FixedUpdate. The scripts are defined first and the component added afterwards, because it takes
 * hold of the functions on its first run and keeps them. Frames are then advanced by hand, and the
 * effects are read back from Lua globals or from the error log.
 */
#include "hearth/script/lua_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hearth/script/script_fixture.h"

namespace hearth {
namespace {

using ::testing::StartsWith;

class LuaUpdaterTest : public testing::ScriptTest {
 protected:
  LuaUpdater* AddUpdater() {
    auto* go = engine_.CreateGameObject("GameManager");
    return go->AddComponent<LuaUpdater>();
  }
  std::int64_t Count(const char* global) { return Lua().GetGlobal(global).AsInteger(); }
};

TEST_F(LuaUpdaterTest, BindsTheTickGlobalsOnceAndCallsThemWithTheFrameTimes) {
  Lua().DoString(R"(
    updates, fixed = 0, 0
    function Update(dt, udt) updates = updates + 1 lastDt, lastUdt = dt, udt end
    function FixedUpdate(fdt) fixed = fixed + 1 lastFdt = fdt end
  )");
  auto* updater = AddUpdater();
  engine_.time().SetTimeScale(0.5f);
  // A frame of 0.1 s at time scale 0.5 gives dt = 0.05 and udt = 0.1, so swapped or unscaled
  // arguments would show.
  Frame(0.1);
  EXPECT_TRUE(updater->hasUpdate());
  EXPECT_TRUE(updater->hasFixedUpdate());
  EXPECT_FALSE(updater->hasLateUpdate());
  EXPECT_EQ(Count("updates"), 1);
  EXPECT_NEAR(Lua().GetGlobal("lastDt").AsNumber(), 0.05, 1e-6);
  EXPECT_NEAR(Lua().GetGlobal("lastUdt").AsNumber(), 0.1, 1e-6);
  // The first physics steps ran before the component first ran; the next frame has them.
  EXPECT_EQ(Count("fixed"), 0);
  Frame(0.1);
  EXPECT_GE(Count("fixed"), 2);  // 0.05 s of scaled time at 0.02 s steps
  EXPECT_NEAR(Lua().GetGlobal("lastFdt").AsNumber(), 0.02, 1e-6);

  // A global defined (or redefined) later is not picked up.
  Lua().DoString("function LateUpdate() late = true end function Update() replaced = true end");
  Frame();
  // Three frames have passed since the component was added, and the function bound in the first
  // still counts, although the global now names another one.
  EXPECT_EQ(Count("updates"), 3);
  EXPECT_TRUE(Lua().GetGlobal("late").IsNil());
  EXPECT_TRUE(Lua().GetGlobal("replaced").IsNil());
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(LuaUpdaterTest, EachFailingTickLogsItsLineAndKeepsBeingCalled) {
  Lua().DoString(R"(
    n = 0
    function Update() n = n + 1 error('update broke ' .. n) end
    function LateUpdate() error('late broke') end
    function FixedUpdate() error({}) end
  )",
                 "=ticks");
  AddUpdater();
  engine_.time().SetFixedDeltaTime(0.25f);  // one physics step per frame of 0.3 s
  for (int i = 0; i < 3; ++i) Frame(0.3);
  EXPECT_EQ(Count("n"), 3);
  std::vector<std::string> update, late, fixed;
  for (const auto& e : TakeErrors()) {
    if (e.starts_with("luaUpdate err : ")) update.push_back(e);
    if (e.starts_with("luaLateUpdate err : ")) late.push_back(e);
    if (e.starts_with("luaFixedUpdate err : ")) fixed.push_back(e);
  }
  ASSERT_EQ(update.size(), 3u);
  EXPECT_THAT(update[0], StartsWith("luaUpdate err : ticks:3: update broke 1\nstack traceback:"));
  EXPECT_THAT(update[2], StartsWith("luaUpdate err : ticks:3: update broke 3\n"));
  ASSERT_EQ(late.size(), 3u);
  EXPECT_THAT(late[0], StartsWith("luaLateUpdate err : ticks:4: late broke\nstack traceback:"));
  // Three frames bring 0.9 s, which holds three steps of 0.25 s; the one in the first frame comes
  // before binding, which leaves two.
  EXPECT_GE(fixed.size(), 2u);
  EXPECT_THAT(fixed[0], StartsWith("luaFixedUpdate err : "));
}

TEST_F(LuaUpdaterTest, AfterDisposeNoTickReachesTheScripts) {
  Lua().DoString(R"(
    n = 0
    function Update() n = n + 1 end
    function LateUpdate() n = n + 1 end
    function FixedUpdate() n = n + 1 end
  )");
  auto* updater = AddUpdater();
  Frame();
  Frame();
  const auto before = Count("n");
  // Two frames give two Update and two LateUpdate calls, so a count above 4 proves that
  // FixedUpdate ran as well.
  EXPECT_GT(before, 4);
  updater->OnDispose();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Count("n"), before);
  EXPECT_FALSE(updater->hasUpdate() || updater->hasLateUpdate() || updater->hasFixedUpdate());
}

TEST_F(LuaUpdaterTest, WithoutTickGlobalsNothingIsCalledAndNothingLogged) {
  Lua().DoString("Update = 42");  // not a function
  auto* updater = AddUpdater();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(updater->hasUpdate());
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace hearth
