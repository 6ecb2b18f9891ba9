/*
 * Both bridges report failure by throwing JavaError: one refuses calls outright, the other stores
 * each call and throws only when given a failure text.
 */
#include "kiln/platform/java_bridge.h"

namespace kiln {

void NoJavaBridge::CallStatic(std::string_view, std::string_view, const std::vector<JavaValue>&) {
  throw JavaError("no Java bridge on this platform");
}

void NoJavaBridge::CallActivity(std::string_view, const std::vector<JavaValue>&) {
  throw JavaError("no Java bridge on this platform");
}

void RecordingJavaBridge::CallStatic(std::string_view className, std::string_view method,
                                     const std::vector<JavaValue>& args) {
  // Stored before the throw, so a call told to fail can still be found in `calls`.
  calls.push_back({std::string(className), std::string(method), args});
  if (!failWith.empty()) throw JavaError(failWith);
}

void RecordingJavaBridge::CallActivity(std::string_view method,
                                       const std::vector<JavaValue>& args) {
  // The empty class name marks this entry as an activity call.
  calls.push_back({{}, std::string(method), args});
  if (!failWith.empty()) throw JavaError(failWith);
}

}  // namespace kiln
