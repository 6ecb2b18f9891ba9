/*
 * Presses message boxes from a per-frame pump, following a policy of text rules. A new showing is
 * logged, matched against the policy and then answered at once, scheduled as a retry or left
 * alone; a known one is answered only when its scheduled time has come. Showings are told apart by
 * serial and retries by title and body, so a new showing with the same text counts as a retry.
 */
#include "hearth/update/unattended_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/update/message_box_view.h"
#include "kiln/core/engine.h"
#include "kiln/ui/button.h"
#include "kiln/ui/text.h"

namespace hearth {

namespace {
std::string TextOf(kiln::Text* t) {
  return t ? t->text() : std::string();
}
}  // namespace

std::optional<DialogAnswer> ParseDialogAnswer(std::string_view word) {
  if (word == "ok") return DialogAnswer::Ok;
  if (word == "cancel") return DialogAnswer::Cancel;
  if (word == "wait") return DialogAnswer::Wait;
  return std::nullopt;
}

std::string_view DialogAnswerName(DialogAnswer answer) {
  switch (answer) {
    case DialogAnswer::Ok:
      return "ok";
    case DialogAnswer::Cancel:
      return "cancel";
    case DialogAnswer::Wait:
      return "wait";
  }
  return "wait";
}

DialogAnswer DialogPolicy::For(std::string_view title, std::string_view body) const {
  for (const auto& [text, answer] : rules)
    if (title.find(text) != std::string_view::npos || body.find(text) != std::string_view::npos)
      return answer;
  return fallback;
}

std::optional<DialogPolicy> ParseDialogPolicy(std::string_view text) {
  std::optional<DialogPolicy> policy;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The last "=" splits a rule, so its text may hold one: "a=b=ok" matches "a=b". A comma can't
    // occur in a text, as it ends the item.
    const auto eq = item.rfind('=');
    if (!policy) {
      auto answer = ParseDialogAnswer(item);
      if (!answer) return std::nullopt;
      policy.emplace(*answer);
    } else {
      if (eq == std::string_view::npos || eq == 0) return std::nullopt;
      auto answer = ParseDialogAnswer(item.substr(eq + 1));
      if (!answer) return std::nullopt;
      policy->rules.emplace_back(std::string(item.substr(0, eq)), *answer);
    }
    if (comma == std::string_view::npos) return policy;
    text.remove_prefix(comma + 1);
  }
}

double RetryDelaySeconds(int retry) {
  if (retry <= 0) return 0;
  // Retry 1 waits 0.5 s, retry 2 waits 1 s, retry 6 waits 16 s, and retry 7 would give 32 s, so it
  // is cut to 30.
  return std::min(30.0, 0.5 * std::ldexp(1.0, std::min(retry, 16) - 1));
}

// The subscription captures `this` and is the last member, so it is made after the state Pump uses
// and destroyed before it.
UnattendedDialogs::UnattendedDialogs(kiln::Engine& engine, DialogPolicy policy, RetryLimit limit)
    : engine_(engine),
      policy_(std::move(policy)),
      limit_(std::move(limit)),
      pump_(engine.earlyUpdate.Subscribe([this] { Pump(); })) {}

void UnattendedDialogs::Answer(MessageBox& box, DialogAnswer answer) {
  // Pump filters out Wait, which would press cancel here. The event is sent directly when there is
  // no button or its click reports false.
  kiln::Button* button = answer == DialogAnswer::Ok ? box.okButton() : box.cancelButton();
  if (button && button->Click()) return;
  box.HandleEvent(answer == DialogAnswer::Ok ? MessageBox::EventId::Ok : MessageBox::EventId::No);
}

void UnattendedDialogs::Pump() {
  if (!Runtime::HasCurrent()) return;
  auto& log = Runtime::Current().log();
  const double now = engine_.time().realtimeSinceStartup();
  const std::vector<std::shared_ptr<MessageBox>> boxes = MessageBox::showed();  // may change
  for (const auto& box : boxes) {
    if (!box->visible()) continue;
    const std::uint64_t serial = box->showSerial();
    if (!seen_.contains(serial)) {
      seen_.insert(serial);
      const std::string title = TextOf(box->title());
      const std::string body = TextOf(box->content());
      const DialogAnswer answer = policy_.For(title, body);
      log.Info("dialog \"" + title + "\": " + body + " -> " +
               std::string(DialogAnswerName(answer)));
      if (answer == DialogAnswer::Wait) continue;
      // Holds the count before this showing, so 0 is a first answer. With a limit of 2, retries 1
      // and 2 are answered and the fourth showing is not.
      const int retry = answered_[title + "\n" + body]++;
      if (limit_.maxRetries >= 0 && retry > limit_.maxRetries) {
        log.Info("dialog \"" + title + "\": retried " + std::to_string(limit_.maxRetries) +
                 " times; no more answers");
        // The flag covers all texts and is set first, so a pump from inside the callback can't
        // call it again.
        if (!gaveUp_ && limit_.giveUp) {
          gaveUp_ = true;
          limit_.giveUp(title + ": " + body);
        }
        continue;
      }
      if (retry == 0) {
        Answer(*box, answer);
        continue;
      }
      const double wait = RetryDelaySeconds(retry);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", wait);
      log.Info("dialog \"" + title + "\": retry " + std::to_string(retry) + ", answered in " +
               seconds + " s");
      due_[serial] = {now + wait, answer};
      continue;
    }
    if (auto it = due_.find(serial); it != due_.end() && now >= it->second.first) {
      const DialogAnswer answer = it->second.second;
      due_.erase(it);
      Answer(*box, answer);
    }
  }
  // Reads the list again, since answers may have changed it. A box shown by an answer isn't in
  // `seen_` yet and waits for the next pump; a pending answer is dropped once its showing is gone.
  std::set<std::uint64_t> onScreen;
  for (const auto& box : MessageBox::showed())
    if (seen_.contains(box->showSerial())) onScreen.insert(box->showSerial());
  std::erase_if(due_, [&onScreen](const auto& d) { return !onScreen.contains(d.first); });
  seen_ = std::move(onScreen);
}

}  // namespace hearth
