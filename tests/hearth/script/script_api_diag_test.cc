/*
 * Drives the crash reporting, SDK and timing helpers from Lua and checks what arrives on the
 * native side. The fixture puts a recording Java bridge into the platform services, so a script
 * call ends as an entry in the bridge's call list, which the test compares in order. Setting the
 * bridge's failure text makes the next call fail and shows how the error travels back to Lua. The
 * timing test needs no bridge: it installs a debug config and moves the fixture's clock by hand.
 */
#include <gmock/gmock.h>

#include "hearth/config/env_config.h"
#include "hearth/diag/bugly_manager.h"
#include "hearth/diag/platform_services.h"
#include "hearth/script/script_fixture.h"

namespace hearth::testing {
namespace {

using ::testing::ElementsAre;
using Call = kiln::RecordingJavaBridge::Call;
using V = std::vector<kiln::JavaValue>;

class ScriptApiDiagTest : public ScriptTest {
 protected:
  // The member's initializer runs before this body, so the bridge already exists when it is
  // assigned.
  ScriptApiDiagTest() { Platform().bridge = bridge; }
  std::shared_ptr<kiln::RecordingJavaBridge> bridge = std::make_shared<kiln::RecordingJavaBridge>();
};

TEST_F(ScriptApiDiagTest, ScriptsReachTheBridgesThroughTheirNames) {
  const std::string cls(BuglyManager::BUGLY_UTILS_CLASS);
  // The argument types pick the SetAllThreadStackEnable overload: two booleans set the crash and
  // ANR flags, two strings store a user data pair.
  auto r = Lua().DoString(R"(
    local b = hearth.BuglyManager.Instance
    local before = b.IsInitialized
    b:SetUserId("too early")
    b:Init("7", false, true, "app", false, -1)
    b:SetAllThreadStackEnable(true, false)
    b:SetAllThreadStackEnable("key", "value")
    b:Buglylog(2, "tag", "text")
    hearth.SDKManager.SendEvent("", "dropped")
    hearth.SDKManager.CallSDKInterface("Pay", "a")
    return before, b.IsInitialized
  )");
  EXPECT_FALSE(r[0].AsBool());
  EXPECT_TRUE(r[1].AsBool());
  // ElementsAre fixes both order and count, so the missing SetUserId entry proves that a call
  // before Init never reaches Java. The final -1 of Init leaves no key in the JSON, and SendEvent
  // with an empty first argument goes out without its second one.
  EXPECT_THAT(
      bridge->calls,
      ElementsAre(
          Call{cls, "Init",
               V{std::string(R"({"AppChannel":"7","EnableCatchAnrTrace":0,)"
                             R"("EnableRecordAnrMainStack":1,"AppId":"app","isDebug":0})")}},
          Call{cls, "setAllThreadStackEnable",
               V{std::string(R"({"crashEnable":1,"anrEnable":0})")}},
          Call{cls, "putUserData", V{std::string(R"({"userkey":"key","uservalue":"value"})")}},
          Call{cls, "buglylog", V{2, std::string("tag"), std::string("text")}},
          Call{"", "SendEvent", V{}}, Call{"", "Pay", V{std::string("a")}}));

  // A failed activity call is raised to the script.
  bridge->failWith = "no activity";
  auto failed = Lua().DoString("return pcall(hearth.SDKManager.Login)");
  EXPECT_FALSE(failed[0].AsBool());
  EXPECT_THAT(failed[1].AsString(), ::testing::HasSubstr("no activity"));
}

TEST_F(ScriptApiDiagTest, DebugUtilTimesOnTheEngineClockWhileDebugIsOn) {
  auto config = std::make_shared<EnvConfig>();
  config->isDebug = true;
  EnvConfig::SetInstance(config);
  Lua().DoString(R"(hearth.DebugUtil.Start("s"))");
  clock_.Advance(0.25);
  // The first Stop returns 0.25 s as 250 ms and ends the timer, so the second finds nothing and
  // returns 0.
  auto r = Lua().DoString(R"(return hearth.DebugUtil.Stop("s"), hearth.DebugUtil.Stop("s"))");
  EXPECT_EQ(r[0].AsInteger(), 250);
  EXPECT_EQ(r[1].AsInteger(), 0);
  // The instance is static and would leak debug mode into later tests.
  EnvConfig::SetInstance(nullptr);
}

}  // namespace
}  // namespace hearth::testing
