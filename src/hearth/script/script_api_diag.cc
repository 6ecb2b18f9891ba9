// The diagnostics for the scripts: hearth.BuglyManager (reached through Instance only),
// hearth.DebugUtil and hearth.SDKManager (class-level calls and Instance).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "hearth/diag/bugly_manager.h"
#include "hearth/diag/debug_util.h"
#include "hearth/diag/sdk_manager.h"
#include "hearth/script/lumo_manager.h"
#include "hearth/script/script_api.h"
#include "kiln/core/game_object.h"

namespace hearth {
namespace {

using kiln::lua::Value;

// The scripts' handle of the runtime's one BuglyManager.
struct BuglyManagerRef {};

// Looked up afresh on each call, so the script's handle needs no pointer of its own.
BuglyManager& Bugly() {
  return BuglyManager::Instance();
}

// No constructor is registered, so Instance is the way to a handle. Each read of it returns a new
// empty BuglyManagerRef, and all of them lead to the same manager because the methods ignore the
// handle and go through Bugly().
void RegisterBuglyManager(kiln::lua::Namespace& ns) {
  ns.Class<BuglyManagerRef>("BuglyManager")
      .StaticReadOnlyProperty("Instance", [] { return BuglyManagerRef{}; })
      .ReadOnlyProperty("IsInitialized",
                        [](const BuglyManagerRef&) { return Bugly().IsInitialized(); })
      .Method("Init",
              [](BuglyManagerRef&, const std::string& channel, bool catchAnr, bool recordAnr,
                 const std::string& appId, bool debugMode, std::int32_t initDelay) {
                Bugly().Init(channel, catchAnr, recordAnr, appId, debugMode, initDelay);
              })
      .Method("TestJavaCrash", [](BuglyManagerRef&) { Bugly().TestJavaCrash(); })
      .Method("SetUserId", [](BuglyManagerRef&, const std::string& uid) { Bugly().SetUserId(uid); })
      .Method("SetDeviceId",
              [](BuglyManagerRef&, const std::string& id) { Bugly().SetDeviceId(id); })
      // Two forms share the name: two flags, or a user key and value.
      .Method("SetAllThreadStackEnable",
              [](BuglyManagerRef&, const Value& a, const Value& b) {
                // One string among the two is enough to choose the key and value form, and the
                // other argument is then read as a string too. So ("level", 3) goes to the string
                // overload, while (true, false) goes to the flags.
                if (a.IsString() || b.IsString())
                  Bugly().SetAllThreadStackEnable(a.AsString(), b.AsString());
                else
                  Bugly().SetAllThreadStackEnable(a.AsBool(), b.AsBool());
              })
      .Method("SetIsDevelopmentDevice", [](BuglyManagerRef&) { Bugly().SetIsDevelopmentDevice(); })
      .Method("SetbuglylogCache", [](BuglyManagerRef&) { Bugly().SetbuglylogCache(); })
      .Method("Buglylog", [](BuglyManagerRef&, std::int32_t type, const std::string& tag,
                             const std::string& log) { Bugly().Buglylog(type, tag, log); })
      .Method("PostException",
              [](BuglyManagerRef&, const std::string& type, const std::string& msg,
                 const std::string& stack) { Bugly().PostException(type, msg, stack); });
}

void RegisterDebugUtil(kiln::lua::Namespace& ns) {
  struct DebugUtilTag {};
  // The tag is an empty type that only gives the registry something to key the class on; the work
  // is done by DebugUtil's static functions.
  ns.Class<DebugUtilTag>("DebugUtil")
      .Constructor()
      .StaticMethod("Start", [](const std::string& key) { DebugUtil::Start(key); })
      .StaticMethod("Stop",
                    [](const std::string& key, std::optional<std::int32_t> threshold,
                       std::optional<std::string> info) {
                      // Stop("load") becomes Stop("load", 0, "") and its result goes back to the
                      // script. The arguments are positional, so a script that gives info but no
                      // threshold passes nil in between.
                      return DebugUtil::Stop(key, threshold.value_or(0), info.value_or(""));
                    })
      .StaticMethod("SetThreshold", [](std::int32_t value) { DebugUtil::SetThreshold(value); });
}

// The constructor and Instance differ when there is no manager yet: SDKManager() adds one, while
// Instance hands back just what the C++ accessor returns. The remaining entries call static
// functions and need no object from the script.
void RegisterSdkManager(kiln::lua::Namespace& ns) {
  ns.Class<SDKManager>("SDKManager")
      // As NetManager(): the one on the manager object, added there first when there is none.
      .Constructor([]() -> SDKManager* {
        // Tried first, so an existing manager is returned without touching the manager object or
        // needing an engine.
        if (SDKManager* sdk = SDKManager::Instance()) return sdk;
        kiln::GameObject* manager = LumoManager::ManagerObject();
        // Raised as an error because the next lines dereference the object.
        if (!manager) throw std::runtime_error("SDKManager needs a running engine");
        // Covers a component that sits on the object while Instance() is still null; without this
        // step a second one would be added.
        if (SDKManager* sdk = manager->GetComponent<SDKManager>()) return sdk;
        return manager->AddComponent<SDKManager>();
      })
      .StaticReadOnlyProperty("Instance", [] { return SDKManager::Instance(); })
      .StaticMethod("Login", [] { SDKManager::Login(); })
      .StaticMethod("Logout", [] { SDKManager::Logout(); })
      .StaticMethod("PointOut", [](const std::string& info) { SDKManager::PointOut(info); })
      .StaticMethod("UpdatePlayerInfo",
                    [](const std::string& info) { SDKManager::UpdatePlayerInfo(info); })
      .StaticMethod("SendEvent",
                    [](const std::string& name, std::optional<std::string> param) {
                      // A missing param arrives as empty text, so SendEvent cannot tell it from an
                      // empty string passed on purpose.
                      SDKManager::SendEvent(name, param.value_or(""));
                    })
      .StaticMethod("CallSDKInterface", [](const std::string& method, std::optional<std::string> p1,
                                           std::optional<std::string> p2) {
        // The two parameters default independently: ("m", nil, "x") is passed on as ("m", "",
        // "x").
        SDKManager::CallSDKInterface(method, p1.value_or(""), p2.value_or(""));
      });
}

}  // namespace

// The three registrars add to the same namespace object, passed by reference. None of them uses
// what another registered, so their order carries no meaning; a new diagnostics class needs its
// registrar called here to reach the scripts.
void RegisterDiagApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("hearth");
  RegisterBuglyManager(ns);
  RegisterDebugUtil(ns);
  RegisterSdkManager(ns);
}

}  // namespace hearth
