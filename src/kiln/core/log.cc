/*
 * Formats a log entry for standard error and the file, then hands it to the listeners. Write does
 * it all in order: enabled switch, optional stack capture, output targets, dispatch. Listeners sit
 * in shared slots that a Subscription refers to weakly, so Reset only empties the slot and a Write
 * removes it from the list.
 */
#include "kiln/core/log.h"

#include <algorithm>
#include <cstdio>

#include "kiln/core/stack_trace.h"

namespace kiln {

std::string_view LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  return "Log";
}

Log::Subscription::~Subscription() {
  Reset();
}

void Log::Subscription::Reset() {
  if (auto slot = slot_.lock()) static_cast<Slot*>(slot.get())->listener = nullptr;
  slot_.reset();
}

Log::Log() = default;
Log::~Log() = default;

Log::Subscription Log::OnMessage(Listener listener) {
  auto slot = std::make_shared<Slot>(Slot{std::move(listener)});
  slots_.push_back(slot);
  Subscription sub;
  sub.slot_ = slot;
  return sub;
}

bool Log::OpenFile(const std::string& path) {
  // Opening a stream that is already open fails, so the previous file is closed first.
  file_.close();
  file_.open(path, std::ios::app);
  return file_.is_open();
}

void Log::CloseFile() {
  file_.close();
}

namespace {
// 0 for errors, 1 for warnings, 2 for plain entries.
int Severity(LogType type) {
  switch (type) {
    case LogType::Warning:
      return 1;
    case LogType::Log:
      return 2;
    default:
      return 0;
  }
}
}  // namespace

void Log::Write(LogType type, std::string_view text, std::string_view stackTrace) {
  if (!enabled_) return;
  std::string captured;
  if (stackTrace.empty() && capturesStackTrace(type)) {
    // Skipping one frame leaves out Write itself. The string must outlive the dispatch below,
    // because stackTrace views into it.
    captured = CaptureStackTrace(1);
    stackTrace = captured;
  }
  if (stderr_ || file_.is_open()) {
    std::string line;
    line.reserve(text.size() + 16);
    line.append("[").append(LogTypeName(type)).append("] ").append(text).append("\n");
    if (!stackTrace.empty()) line.append(stackTrace).append("\n");
    // With the level at Warning (1), a Log entry (2) is held back and an Error (0) passes.
    if (stderr_ && Severity(type) <= Severity(stderrLevel_))
      std::fwrite(line.data(), 1, line.size(), stderr);
    if (file_.is_open())
      file_.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
  }
  // Copy first: a listener may subscribe or unsubscribe while we dispatch.
  auto slots = slots_;
  // A listener reset earlier in this pass is skipped.
  for (auto& slot : slots)
    if (slot->listener) slot->listener(text, stackTrace, type);
  std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) { return !s->listener; });
}

}  // namespace kiln
