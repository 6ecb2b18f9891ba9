#pragma once
// Answers message boxes without a person, for headless runs: every box that shows is logged
// with its title and body, then pressed OK or cancel one frame after it appeared (so callers
// that add their callbacks right after Show still see the press), or left waiting. A box whose
// title and body were answered before is a retry: its answer waits 0.5 s of real time, doubling
// with each further retry up to 30 s, so a failing server is not hammered; past `maxRetries`
// retries of one text the box is left unanswered and `giveUp` is called once. Pumped once per
// frame from the engine's early update while the object lives. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/core/event.h"

namespace kiln {
class Engine;
}

namespace hearth {

class MessageBox;

enum class DialogAnswer { Ok, Cancel, Wait };

// "ok", "cancel" or "wait"; nothing for other words.
std::optional<DialogAnswer> ParseDialogAnswer(std::string_view word);
std::string_view DialogAnswerName(DialogAnswer answer);

// The answer for each box: the first rule whose text occurs in the box's title or body, else
// the fallback. Written "ANSWER[,TEXT=ANSWER...]", e.g. "ok,902=cancel".
struct DialogPolicy {
  DialogPolicy(DialogAnswer answer = DialogAnswer::Ok) : fallback(answer) {}  // NOLINT
  DialogAnswer fallback;
  std::vector<std::pair<std::string, DialogAnswer>> rules;

  [[nodiscard]] DialogAnswer For(std::string_view title, std::string_view body) const;
};
// Nothing when a word is not an answer or a rule has no text.
std::optional<DialogPolicy> ParseDialogPolicy(std::string_view text);

struct RetryLimit {
  int maxRetries = -1;  // < 0: no limit
  // Called with the box's "TITLE: BODY" when its text would be answered once more than allowed.
  std::function<void(const std::string& box)> giveUp;
};

// The wait before the answer to the n-th retry of a box (n >= 1): 0.5 s doubling, at most 30 s.
[[nodiscard]] double RetryDelaySeconds(int retry);

class UnattendedDialogs {
 public:
  UnattendedDialogs(kiln::Engine& engine, DialogPolicy policy, RetryLimit limit = {});
  UnattendedDialogs(const UnattendedDialogs&) = delete;
  UnattendedDialogs& operator=(const UnattendedDialogs&) = delete;

  // Logs every box shown since the last pump as "dialog \"TITLE\": BODY -> ANSWER" and
  // answers it. Runs on its own each frame; callable directly outside frames.
  void Pump();
  const DialogPolicy& policy() const { return policy_; }

 private:
  void Answer(MessageBox& box, DialogAnswer answer);

  kiln::Engine& engine_;
  DialogPolicy policy_;
  RetryLimit limit_;
  bool gaveUp_ = false;
  std::set<std::uint64_t> seen_;  // showings already logged, among those on screen
  std::map<std::uint64_t, std::pair<double, DialogAnswer>> due_;  // showing -> when, answer
  std::map<std::string, int> answered_;                           // "TITLE\nBODY" -> answers given
  kiln::Subscription pump_;
};

}  // namespace hearth
