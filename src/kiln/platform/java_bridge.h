#pragma once
// The engine's Java interop: static methods of a named Java class, and methods of the current
// Android activity, called with an argument array of texts and 32-bit integers. There is no
// Java side on Linux: `NoJavaBridge` fails every call, so each caller's own error line is what
// a run logs. `RecordingJavaBridge` remembers every call for tests and can be told to fail.
// Main thread only.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiln {

using JavaValue = std::variant<std::string, std::int32_t>;

// A failed Java call; what() is the Java side's message.
class JavaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaBridge {
 public:
  virtual ~JavaBridge() = default;
  // Throws JavaError when the class, the method or the call fails.
  virtual void CallStatic(std::string_view className, std::string_view method,
                          const std::vector<JavaValue>& args) = 0;
  virtual void CallActivity(std::string_view method, const std::vector<JavaValue>& args) = 0;
};

class NoJavaBridge final : public JavaBridge {
 public:
  void CallStatic(std::string_view className, std::string_view method,
                  const std::vector<JavaValue>& args) override;
  void CallActivity(std::string_view method, const std::vector<JavaValue>& args) override;
};

class RecordingJavaBridge final : public JavaBridge {
 public:
  struct Call {
    std::string className;  // empty for an activity call
    std::string method;
    std::vector<JavaValue> args;
    bool operator==(const Call&) const = default;
  };

  void CallStatic(std::string_view className, std::string_view method,
                  const std::vector<JavaValue>& args) override;
  void CallActivity(std::string_view method, const std::vector<JavaValue>& args) override;

  std::vector<Call> calls;
  // When not empty, every call is recorded and then fails with this message.
  std::string failWith;
};

}  // namespace kiln
