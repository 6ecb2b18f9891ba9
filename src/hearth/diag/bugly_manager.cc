#include "hearth/diag/bugly_manager.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "hearth/diag/platform_services.h"
#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

constexpr std::string_view kBridgeError = "KilnToBuglySdkMsg_Android Error ,methodName:";

struct BuglyState {
  std::unique_ptr<BuglyManager> instance;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(JsonWriter& w, std::string_view key, std::string_view value) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Flags go to the bridge as the integers 1 and 0, not as JSON booleans.
void Flag(JsonWriter& w, std::string_view key, bool value) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  w.Int(value ? 1 : 0);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

BuglyManager& BuglyManager::Instance() {
  auto& state = Runtime::Current().State<BuglyState>();
  if (!state.instance)
    state.instance = std::make_unique<BuglyManager>(Runtime::Current().log(), Platform().bridge);
  return *state.instance;
}

BuglyManager::BuglyManager(kiln::Log& log, std::shared_ptr<kiln::JavaBridge> bridge)
    : log_(log), bridge_(std::move(bridge)) {}

void BuglyManager::KilnToBuglySdkMsg(std::string_view methodName,
                                     const std::vector<kiln::JavaValue>& param) {
  try {
    bridge_->CallStatic(BUGLY_UTILS_CLASS, methodName, param);
  } catch (const std::exception& e) {
    log_.Error(std::string(kBridgeError) + std::string(methodName) + " , error msg:" + e.what());
  }
}

void BuglyManager::Init(const std::string& channel, bool enableCatchAnrTrace,
                        bool enableRecordAnrMainStatck, const std::string& buglyAppid,
                        bool buglyDebugMode, int buglyInitDelay) {
  if (_isInitialized) return;
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Text(w, "AppChannel", channel);
  Flag(w, "EnableCatchAnrTrace", enableCatchAnrTrace);
  Flag(w, "EnableRecordAnrMainStack", enableRecordAnrMainStatck);
  Text(w, "AppId", buglyAppid);
  Flag(w, "isDebug", buglyDebugMode);
  if (buglyInitDelay != -1) {
    w.Key("AppReportDelay");
    w.Int(buglyInitDelay);
  }
  w.EndObject();
  KilnToBuglySdkMsg("Init", {std::string(buffer.GetString(), buffer.GetSize())});
  capture_ = log_.OnMessage([this](std::string_view text, std::string_view stack,
                                   kiln::LogType type) { OnLog(text, stack, type); });
  _isInitialized = true;
}

void BuglyManager::TestJavaCrash() {
  KilnToBuglySdkMsg("testJavaCrash", {});
}

void BuglyManager::SetUserId(const std::string& uid) {
  if (_isInitialized) KilnToBuglySdkMsg("setUserId", {uid});
}

void BuglyManager::SetDeviceId(const std::string& deviceID) {
  if (_isInitialized) KilnToBuglySdkMsg("setDeviceId", {deviceID});
}

void BuglyManager::SetAllThreadStackEnable(bool crashEnable, bool anrEnable) {
  if (!_isInitialized) return;
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Flag(w, "crashEnable", crashEnable);
  Flag(w, "anrEnable", anrEnable);
  w.EndObject();
  KilnToBuglySdkMsg("setAllThreadStackEnable", {std::string(buffer.GetString(), buffer.GetSize())});
}

void BuglyManager::SetAllThreadStackEnable(const std::string& userkey,
                                           const std::string& uservalue) {
  if (!_isInitialized) return;
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Text(w, "userkey", userkey);
  Text(w, "uservalue", uservalue);
  w.EndObject();
  KilnToBuglySdkMsg("putUserData", {std::string(buffer.GetString(), buffer.GetSize())});
}

void BuglyManager::SetIsDevelopmentDevice() {
  if (_isInitialized) KilnToBuglySdkMsg("setIsDevelopmentDevice", {});
}

void BuglyManager::SetbuglylogCache() {
  if (_isInitialized) KilnToBuglySdkMsg("setbuglylogCache", {});
}

void BuglyManager::Buglylog(std::int32_t logtype, const std::string& tag, const std::string& log) {
  if (_isInitialized) KilnToBuglySdkMsg("buglylog", {logtype, tag, log});
}

void BuglyManager::PostException(const std::string& errorType, const std::string& errorMsg,
                                 const std::string& errorStack) {
  if (!_isInitialized) return;
  posting_ = true;
  KilnToBuglySdkMsg("postException", {errorType, errorMsg, errorStack});
  posting_ = false;
}

bool BuglyManager::Classify(std::string_view text, kiln::LogType type, Classified& out) {
  if (type == kiln::LogType::Exception) {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      out = {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
    } else {
      out = {"KilnException", std::string(text)};
    }
    return true;
  }
  if (type != kiln::LogType::Error) return false;
  // Both prefixes are 11 characters long; what follows them (a colon, usually) is kept.
  if (text.starts_with("LuaLogError")) {
    out = {"LuaLogError", std::string(text.substr(11))};
  } else if (text.starts_with("ServerError")) {
    out = {"ServerError", std::string(text.substr(11))};
  } else {
    out = {"KilnLogError", std::string(text)};
  }
  return true;
}

void BuglyManager::OnLog(std::string_view text, std::string_view stackTrace, kiln::LogType type) {
  if (!_isInitialized || posting_ || text.starts_with(kBridgeError)) return;
  Classified c;
  if (!Classify(text, type, c)) return;
  PostException(c.errorType, c.message, std::string(stackTrace));
}

std::string BuglyManager::StackText(const ExceptionInfo& e) {
  std::string out;
  for (const ExceptionFrame& f : e.frames) {
    out += f.declaringType + "." + f.method;
    if (f.parameters.empty()) {
      out += " () ";
    } else {
      out += " (";
      for (std::size_t i = 0; i < f.parameters.size(); ++i) {
        if (i) out += ", ";
        out += f.parameters[i].typeName + " " + f.parameters[i].name;
      }
      out += ") ";
    }
    if (!f.fileName.empty() && Lower(f.fileName) != "unknown") {
      std::string file = f.fileName;
      std::replace(file.begin(), file.end(), '\\', '/');
      const std::string lower = Lower(file);
      std::size_t at = lower.find("/assets/");
      if (at == std::string::npos) at = lower.find("assets/");
      if (at != std::string::npos && at > 0) file = file.substr(at);
      out += "(at " + file + ":" + std::to_string(f.line) + ")";
    }
    out += "\n";
  }
  return out;
}

void BuglyManager::HandleException(const std::string& errorType, const std::string& message,
                                   const ExceptionInfo* e) {
  if (!_isInitialized || !e) return;
  std::string text = e->message;
  const std::string type = errorType.empty() ? e->typeName : errorType;
  if (!message.empty()) text = e->message + "\n***" + message;
  std::string stack;
  try {
    stack = StackText(*e);
  } catch (const std::exception&) {
    stack = e->stackTrace;
  }
  PostException(type, text, stack);
}

}  // namespace hearth
