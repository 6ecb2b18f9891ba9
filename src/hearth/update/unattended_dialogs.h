#pragma once
// Answers message boxes without a person, for headless runs: every box that shows is logged
// with its title and body, then pressed OK or cancel one frame after it appeared (so callers
// that add their callbacks right after Show still see the press), or left waiting. Pumped once
// per frame from the engine's early update while the object lives. Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "kiln/core/event.h"

namespace kiln {
class Engine;
}

namespace hearth {

enum class DialogAnswer { Ok, Cancel, Wait };

// "ok", "cancel" or "wait"; nothing for other words.
std::optional<DialogAnswer> ParseDialogAnswer(std::string_view word);
std::string_view DialogAnswerName(DialogAnswer answer);

class UnattendedDialogs {
 public:
  UnattendedDialogs(kiln::Engine& engine, DialogAnswer answer);
  UnattendedDialogs(const UnattendedDialogs&) = delete;
  UnattendedDialogs& operator=(const UnattendedDialogs&) = delete;

  // Logs every box shown since the last pump as "dialog \"TITLE\": BODY -> ANSWER" and
  // answers it. Runs on its own each frame; callable directly outside frames.
  void Pump();
  DialogAnswer answer() const { return answer_; }

 private:
  DialogAnswer answer_;
  std::set<std::uint64_t> seen_;  // showings already logged, among the boxes on screen
  kiln::Subscription pump_;
};

}  // namespace hearth
