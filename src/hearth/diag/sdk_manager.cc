#include "hearth/diag/sdk_manager.h"

#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"

namespace hearth {
namespace {

struct SDKManagerState {
  SDKManager* instance = nullptr;
};

SDKManagerState& State() {
  return Runtime::Current().State<SDKManagerState>();
}

}  // namespace

SDKManager* SDKManager::Instance() {
  return State().instance;
}

void SDKManager::Awake() {
  State().instance = this;
}

void SDKManager::OnDestroy() {
  if (State().instance == this) State().instance = nullptr;
}

void SDKManager::Login() {
  CallSDKInterface("Login");
}
void SDKManager::Logout() {
  CallSDKInterface("Logout");
}
void SDKManager::PointOut(const std::string& orderInfo) {
  CallSDKInterface("PointOut", orderInfo);
}
void SDKManager::UpdatePlayerInfo(const std::string& playerInfo) {
  CallSDKInterface("ReportPlayerInfo", playerInfo);
}
void SDKManager::SendEvent(const std::string& eventName, const std::string& eventParam) {
  CallSDKInterface("SendEvent", eventName, eventParam);
}

void SDKManager::CallSDKInterface(const std::string& methodName, const std::string& param1,
                                  const std::string& param2) {
  std::vector<kiln::JavaValue> args;
  if (!param1.empty()) {
    args.emplace_back(param1);
    if (!param2.empty()) args.emplace_back(param2);
  }
  Platform().bridge->CallActivity(methodName, args);
}

void SDKManager::OnMessage(const std::string& msg) {
  try {
    if (!scripts_) throw std::runtime_error("no script host");
    scripts_->CallFunction(std::string(kScriptOnMessage), msg);
  } catch (const std::exception& e) {
    engine().log().Error(std::string(kScriptOnMessage) + ": " + e.what());
  }
}

bool SDKManager::ReceiveMessage(std::string_view method, std::string_view text) {
  if (method != "OnMessage") return false;
  OnMessage(std::string(text));
  return true;
}

}  // namespace hearth
