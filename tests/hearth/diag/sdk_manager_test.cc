#include "hearth/diag/sdk_manager.h"

#include <gmock/gmock.h>

#include "hearth/diag/diag_fixture.h"
#include "kiln/platform/object_message.h"

namespace hearth::testing {
namespace {

using ::testing::ElementsAre;
using Call = kiln::RecordingJavaBridge::Call;
using V = std::vector<kiln::JavaValue>;

class Scripts final : public DiagScripts {
 public:
  bool isLoad() const override { return true; }
  void DoString(const std::string&, const std::string&) override {}
  void CallFunction(const std::string& name, const std::string& arg) override {
    if (fail) throw std::runtime_error("attempt to call a nil value");
    calls.push_back(name + "(" + arg + ")");
  }
  bool fail = false;
  std::vector<std::string> calls;
};

TEST_F(DiagTest, CallsReachTheActivityWithTheArgumentsThatAreNotEmpty) {
  SDKManager::Login();
  SDKManager::Logout();
  SDKManager::PointOut("order");
  SDKManager::UpdatePlayerInfo("info");
  SDKManager::SendEvent("ev", "p");
  SDKManager::SendEvent("", "p");  // a parameter after an empty name is not passed
  SDKManager::SendEvent("ev", "");
  SDKManager::CallSDKInterface("M", "", "");
  EXPECT_THAT(bridge->calls,
              ElementsAre(Call{"", "Login", {}}, Call{"", "Logout", {}},
                          Call{"", "PointOut", V{std::string("order")}},
                          Call{"", "ReportPlayerInfo", V{std::string("info")}},
                          Call{"", "SendEvent", V{std::string("ev"), std::string("p")}},
                          Call{"", "SendEvent", {}}, Call{"", "SendEvent", V{std::string("ev")}},
                          Call{"", "M", {}}));
  bridge->failWith = "no activity";
  EXPECT_THROW(SDKManager::Login(), kiln::JavaError);
}

TEST_F(DiagTest, MessagesToTheManagerObjectReachTheScripts) {
  auto scripts = std::make_shared<Scripts>();
  auto* manager = engine.CreateGameObject("GameManager");
  EXPECT_FALSE(kiln::SendObjectMessage(engine, "GameManager", "OnMessage", "early"));
  EXPECT_TRUE(HasLine("W SendMessage OnMessage to GameManager has no receiver!"));

  auto* sdk = manager->AddComponent<SDKManager>();
  sdk->Bind(scripts);
  EXPECT_EQ(SDKManager::Instance(), sdk);
  EXPECT_TRUE(kiln::SendObjectMessage(engine, "GameManager", "OnMessage", R"({"login":1})"));
  EXPECT_FALSE(kiln::SendObjectMessage(engine, "GameManager", "OnOther", "x"));
  EXPECT_THAT(scripts->calls, ElementsAre(R"(SDKInterface.OnMessage({"login":1}))"));

  scripts->fail = true;
  EXPECT_TRUE(kiln::SendObjectMessage(engine, "GameManager", "OnMessage", "x"));
  EXPECT_TRUE(HasLine("E SDKInterface.OnMessage: attempt to call a nil value"));

  engine.DestroyImmediate(sdk);
  EXPECT_EQ(SDKManager::Instance(), nullptr);
}

}  // namespace
}  // namespace hearth::testing
