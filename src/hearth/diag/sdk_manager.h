#pragma once
// The two-way bridge to the distribution platform's SDK: calls go out as methods of the
// current Android activity (through the platform's Java bridge, texts only), and the
// platform's messages come back through object messaging ("GameManager", "OnMessage") to
// the script function "SDKInterface.OnMessage". A component of the persistent manager object;
// it exists only when the package has an SDK. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "hearth/diag/diag_scripts.h"
#include "kiln/core/component.h"
#include "kiln/platform/object_message.h"

namespace hearth {

class SDKManager final : public kiln::Component, public kiln::MessageReceiver {
 public:
  static constexpr std::string_view kScriptOnMessage = "SDKInterface.OnMessage";

  // The component last created and not yet destroyed; null when there is none.
  static SDKManager* Instance();

  static void Login();
  static void Logout();
  static void PointOut(const std::string& orderInfo);
  static void UpdatePlayerInfo(const std::string& playerInfo);
  static void SendEvent(const std::string& eventName, const std::string& eventParam);
  // Calls the activity's `methodName` with both texts when both are not empty, with `param1`
  // alone when only it is, else with none. Throws when the Java call fails.
  static void CallSDKInterface(const std::string& methodName, const std::string& param1 = "",
                               const std::string& param2 = "");

  // The script host that OnMessage forwards to.
  void Bind(std::shared_ptr<DiagScripts> scripts) { scripts_ = std::move(scripts); }
  // Forwards `msg` to "SDKInterface.OnMessage"; a script failure is logged.
  void OnMessage(const std::string& msg);
  bool ReceiveMessage(std::string_view method, std::string_view text) override;

  void Awake() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<DiagScripts> scripts_;
};

}  // namespace hearth
