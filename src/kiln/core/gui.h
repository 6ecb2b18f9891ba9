#pragma once
// The immediate-mode GUI pass and the screen it draws on. Components draw labels in OnGUI;
// the pass keeps what was drawn in the current frame, so a renderer (or a test) can read it
// after the frame. Headless by default: nothing is shown unless something reads the labels.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/math.h"

namespace kiln {

struct Screen {
  int width = 1280;
  int height = 720;
};

struct GuiLabelStyle {
  int fontSize = 14;
  Color textColor{1, 1, 1, 1};
  bool bold = false;
};

struct GuiLabel {
  Rect rect;
  std::string text;
  GuiLabelStyle style;
};

class Gui {
 public:
  void Label(const Rect& rect, std::string_view text, const GuiLabelStyle& style = {}) {
    labels_.push_back({rect, std::string(text), style});
  }
  // What was drawn in the last GUI pass.
  const std::vector<GuiLabel>& labels() const { return labels_; }

 private:
  friend class Engine;
  void BeginPass() { labels_.clear(); }
  std::vector<GuiLabel> labels_;
};

}  // namespace kiln
