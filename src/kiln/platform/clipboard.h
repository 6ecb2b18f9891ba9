#pragma once
// The system clipboard as the scripts see it: one text. Headless runs and tests keep it in
// the process; a windowed run may put in one that reaches the desktop's. Main thread only.

#include <string>

namespace kiln {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string Get() const = 0;
  virtual void Set(std::string text) = 0;
};

class InProcessClipboard final : public Clipboard {
 public:
  std::string Get() const override { return text_; }
  void Set(std::string text) override { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace kiln
