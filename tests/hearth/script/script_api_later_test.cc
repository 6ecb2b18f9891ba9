// The deferred updater as the scripts see it: one shared instance whose switches the native
// side reads.

#include "hearth/update/later_update_manager.h"
#include "script_fixture.h"

namespace hearth {
namespace {

class ScriptApiLaterTest : public testing::ScriptTest {};

// StopLoad is written through the local m and IntervalTime through a fresh Instance lookup; both
// are then read natively, so a binding that handed scripts a copy would fail.
TEST_F(ScriptApiLaterTest, ScriptsSwitchTheRuntimesUpdater) {
  auto& manager = resfw::LaterUpdateManager::Instance();
  ASSERT_TRUE(manager.StopLoad());
  auto r = Lua().DoString(R"lua(
    local m = hearth.LaterUpdateManager.Instance
    local before = tostring(m.StopLoad) .. " " .. tostring(m.IntervalTime)
    m.StopLoad = false
    hearth.LaterUpdateManager.Instance.IntervalTime = 0.5
    return before, tostring(hearth.LaterUpdateManager.Instance.StopLoad)
  )lua");
  // The interval reaches Lua as a float, which prints as 3.0; an integer would print as 3.
  EXPECT_EQ(r[0].AsString(), "true 3.0");
  EXPECT_EQ(r[1].AsString(), "false");
  EXPECT_FALSE(manager.StopLoad());
  EXPECT_FLOAT_EQ(manager.IntervalTime(), 0.5F);

  // Now the other direction: a native write shows in the next script read. It also returns the
  // shared switch to the value the test began with.
  manager.SetStopLoad(true);
  EXPECT_TRUE(Lua().DoString("return hearth.LaterUpdateManager.Instance.StopLoad")[0].AsBool());
}

TEST_F(ScriptApiLaterTest, NoConstructorAndNoOtherMembers) {
  // The chunk name "=s" produces the "s:1:" prefix, and pcall turns each error into false plus its
  // text.
  auto r = Lua().DoString(R"lua(
    local results = {}
    for _, code in ipairs({
      "return hearth.LaterUpdateManager()",
      "return hearth.LaterUpdateManager.Instance:LoadOne()",
      "hearth.LaterUpdateManager.Instance = nil",
    }) do
      local ok, e = pcall(load(code, "=s"))
      results[#results + 1] = tostring(ok) .. " " .. tostring(e)
    end
    return table.concat(results, "\n")
  )lua");
  EXPECT_EQ(r[0].AsString(),
            "false s:1: 'LaterUpdateManager' has no constructor\n"
            "false s:1: 'LaterUpdateManager' has no member 'LoadOne'\n"
            "false s:1: 'LaterUpdateManager.Instance' is read-only");
}

}  // namespace
}  // namespace hearth
