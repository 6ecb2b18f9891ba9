#pragma once
// The drawing seam of the on-screen GUI pass: what a widget draws, as data, for whatever
// paints it (the engine's immediate-mode GUI, or a recorder in tests). Main thread only.

#include <string_view>

namespace hearth {

struct GuiRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GuiRect&) const = default;
};

struct GuiColor {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const GuiColor&) const = default;
};

struct GuiStyle {
  int fontSize = 0;
  GuiColor textColor;
  bool bold = false;
  bool operator==(const GuiStyle&) const = default;
};

class GuiPainter {
 public:
  virtual ~GuiPainter() = default;
  virtual void Label(const GuiRect& rect, std::string_view text, const GuiStyle& style) = 0;
};

}  // namespace hearth
