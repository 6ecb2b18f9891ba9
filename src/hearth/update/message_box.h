#pragma once
// The seam to the update window's message box: the version store shows it and polls it once
// per frame until it closes. The UI implements it later. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace hearth::resfw {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void Show(const std::string& title, const std::string& message, const std::string& okTxt,
                    const std::string& noTxt) = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  // Whether the box was closed with its OK button.
  [[nodiscard]] virtual bool isOk() const = 0;
};

// A shown message box waiting to close; Step once per frame (e.g. from a routine:
// `while (wait.Step()) co_await kiln::NextFrame{};`). Runs exactly one callback.
class MessageWait {
 public:
  MessageWait(std::shared_ptr<MessageBox> box, std::function<void()> okCallback,
              std::function<void()> noCallback)
      : box_(std::move(box)), ok_(std::move(okCallback)), no_(std::move(noCallback)) {}

  // True while the box is still visible; on the step that sees it closed, runs the callback
  // and answers false.
  bool Step() {
    if (done_) return false;
    if (box_->visible()) return true;
    done_ = true;
    auto& cb = box_->isOk() ? ok_ : no_;
    if (cb) cb();
    return false;
  }
  bool done() const { return done_; }

 private:
  std::shared_ptr<MessageBox> box_;
  std::function<void()> ok_;
  std::function<void()> no_;
  bool done_ = false;
};

}  // namespace hearth::resfw
