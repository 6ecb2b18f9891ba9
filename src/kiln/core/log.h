#pragma once
// The engine's log: five levels, a log-message event, and output to standard error and
// optionally a file, with stack traces captured on request. Main thread only; listeners may
// unsubscribe from inside a callback.

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiln {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

std::string_view LogTypeName(LogType type);

class Log {
 public:
  using Listener = std::function<void(std::string_view text, std::string_view stackTrace, LogType)>;

  // Dropping the subscription removes the listener.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription();
    void Reset();

   private:
    friend class Log;
    std::weak_ptr<void> slot_;
  };

  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Info(std::string_view text) { Write(LogType::Log, text); }
  void Warning(std::string_view text) { Write(LogType::Warning, text); }
  void Error(std::string_view text) { Write(LogType::Error, text); }
  void Exception(std::string_view text, std::string_view stackTrace = {}) {
    Write(LogType::Exception, text, stackTrace);
  }
  void Assert(std::string_view text) { Write(LogType::Assert, text); }
  void Write(LogType type, std::string_view text, std::string_view stackTrace = {});

  [[nodiscard]] Subscription OnMessage(Listener listener);

  // Output targets. Standard error is on by default; a file is appended to.
  void SetStderr(bool on) { stderr_ = on; }
  // The least severe entries standard error shows: LogType::Log (everything, the default),
  // Warning (warnings and errors) or Error (errors, asserts and exceptions). The file and the
  // listeners get every entry.
  void SetStderrLevel(LogType least) { stderrLevel_ = least; }
  [[nodiscard]] bool OpenFile(const std::string& path);
  void CloseFile();

  // When on for a type, entries of that type written without a stack trace get the
  // caller's stack (CaptureStackTrace). Off for every type by default.
  void SetCaptureStackTrace(LogType type, bool on) { captureTrace_[static_cast<int>(type)] = on; }
  bool capturesStackTrace(LogType type) const { return captureTrace_[static_cast<int>(type)]; }

  // The engine logger switch: while off, nothing is written or dispatched.
  void SetEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

 private:
  struct Slot {
    Listener listener;
  };
  std::vector<std::shared_ptr<Slot>> slots_;
  bool stderr_ = true;
  bool enabled_ = true;
  LogType stderrLevel_ = LogType::Log;
  bool captureTrace_[5] = {};
  std::ofstream file_;
};

}  // namespace kiln
