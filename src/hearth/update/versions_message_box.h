#pragma once
// The version store's message box seam backed by real message boxes: Show opens a box through
// MessageBox::Show and the store's wait follows that box. One store wait at a time follows
// this object: a second Show before the first box closed makes both waits follow the newer
// box, so give each concurrent waiter its own VersionsMessageBox. Main thread only.

#include <memory>

#include "hearth/update/message_box.h"
#include "hearth/update/message_box_view.h"

namespace hearth {

class VersionsMessageBox final : public resfw::MessageBox {
 public:
  void Show(const std::string& title, const std::string& message, const std::string& okTxt,
            const std::string& noTxt) override {
    box_ = hearth::MessageBox::Show(title, message, okTxt, noTxt);
  }
  // A box that never showed (no template) reads as closed with cancel.
  bool visible() const override { return box_ && box_->visible(); }
  bool isOk() const override { return box_ && box_->isOk; }
  const std::shared_ptr<hearth::MessageBox>& current() const { return box_; }

 private:
  std::shared_ptr<hearth::MessageBox> box_;
};

}  // namespace hearth
