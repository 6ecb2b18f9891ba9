#include "hearth/update/unattended_dialogs.h"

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

UnattendedDialogs::UnattendedDialogs(kiln::Engine& engine, DialogAnswer answer)
    : answer_(answer), pump_(engine.earlyUpdate.Subscribe([this] { Pump(); })) {}

void UnattendedDialogs::Pump() {
  if (!Runtime::HasCurrent()) return;
  auto& log = Runtime::Current().log();
  const std::vector<std::shared_ptr<MessageBox>> boxes = MessageBox::showed();  // may change
  for (const auto& box : boxes) {
    if (!box->visible() || seen_.contains(box->showSerial())) continue;
    seen_.insert(box->showSerial());
    log.Info("dialog \"" + TextOf(box->title()) + "\": " + TextOf(box->content()) + " -> " +
             std::string(DialogAnswerName(answer_)));
    if (answer_ == DialogAnswer::Wait) continue;
    kiln::Button* button = answer_ == DialogAnswer::Ok ? box->okButton() : box->cancelButton();
    if (button && button->Click()) continue;
    box->HandleEvent(answer_ == DialogAnswer::Ok ? MessageBox::EventId::Ok
                                                 : MessageBox::EventId::No);
  }
  std::set<std::uint64_t> onScreen;
  for (const auto& box : MessageBox::showed())
    if (seen_.contains(box->showSerial())) onScreen.insert(box->showSerial());
  seen_ = std::move(onScreen);
}

}  // namespace hearth
