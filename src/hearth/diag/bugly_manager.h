#pragma once
// The crash-reporting bridge: every call goes to a static method of the Java class
// "com.vemo.common.BuglyUtils" through the platform's Java bridge, and a failed call is logged
// ("KilnToBuglySdkMsg_Android Error ,methodName:…") without reaching the caller. Once
// initialised it also captures the engine's error and exception log entries and posts them as
// exceptions, classified by their text.
//
// The capture never posts what a failed bridge call wrote, and never posts while a post is
// under way: without a Java side each post fails and logs an error, which would otherwise be
// posted again, for ever. An exception that escapes a frame's callbacks is logged by the engine
// as an exception entry, so the capture posts it once; there is no second path for it.
//
// One instance per runtime (`Instance`). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/log.h"
#include "kiln/platform/java_bridge.h"

namespace hearth {

// What HandleException reads of an exception: its type, message and stack frames.
struct ExceptionFrame {
  struct Parameter {
    std::string typeName{};
    std::string name{};
  };
  std::string declaringType{};
  std::string method{};
  std::vector<Parameter> parameters{};
  std::string fileName{};  // empty when the frame has no file information
  int line = 0;
};

struct ExceptionInfo {
  std::string typeName{};
  std::string message{};
  std::vector<ExceptionFrame> frames{};
  std::string stackTrace{};  // the exception's own stack text, the fallback
};

class BuglyManager {
 public:
  static constexpr std::string_view BUGLY_UTILS_CLASS = "com.vemo.common.BuglyUtils";

  // The runtime's instance, made on first use over the platform's bridge.
  static BuglyManager& Instance();

  BuglyManager(kiln::Log& log, std::shared_ptr<kiln::JavaBridge> bridge);
  BuglyManager(const BuglyManager&) = delete;
  BuglyManager& operator=(const BuglyManager&) = delete;

  void Init(const std::string& channel, bool enableCatchAnrTrace, bool enableRecordAnrMainStatck,
            const std::string& buglyAppid, bool buglyDebugMode, int buglyInitDelay);
  void TestJavaCrash();
  void SetUserId(const std::string& uid);
  void SetDeviceId(const std::string& deviceID);
  void SetAllThreadStackEnable(bool crashEnable, bool anrEnable);
  // Puts one user key and value ("putUserData").
  void SetAllThreadStackEnable(const std::string& userkey, const std::string& uservalue);
  void SetIsDevelopmentDevice();
  void SetbuglylogCache();
  void Buglylog(std::int32_t logtype, const std::string& tag, const std::string& log);
  void PostException(const std::string& errorType, const std::string& errorMsg,
                     const std::string& errorStack);
  void HandleException(const std::string& errorType, const std::string& message,
                       const ExceptionInfo* e);

  [[nodiscard]] bool IsInitialized() const { return _isInitialized; }

  // The capture's classification of one log entry; false when the entry is not posted.
  struct Classified {
    std::string errorType;
    std::string message;
  };
  static bool Classify(std::string_view text, kiln::LogType type, Classified& out);
  // HandleException's stack text of `e`'s frames.
  static std::string StackText(const ExceptionInfo& e);

 private:
  void KilnToBuglySdkMsg(std::string_view methodName, const std::vector<kiln::JavaValue>& param);
  void OnLog(std::string_view text, std::string_view stackTrace, kiln::LogType type);

  kiln::Log& log_;
  std::shared_ptr<kiln::JavaBridge> bridge_;
  kiln::Log::Subscription capture_;
  bool _isInitialized = false;
  bool posting_ = false;
};

}  // namespace hearth
