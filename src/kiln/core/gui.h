#pragma once
// The immediate-mode GUI pass on Dear ImGui. Components draw in OnGUI: labels, buttons,
// movable windows with ids and scroll views, in screen pixels from the top-left corner (inside
// a window, from the window's top-left corner; inside a scroll view, from its view's). The pass
// takes the first touch (or else the mouse) as its pointer, so a touch that begins and ends on
// a button clicks it in the frame it ends. Whatever was drawn is recorded as items with their
// screen rectangles, so tests read the texts and find where to touch; a renderer draws the
// pass's triangles (drawData) over the frame with the font atlas. Nothing of ImGui starts
// before something draws. The atlas holds WenQuanYi Micro Hei when it is installed (else
// ImGui's own font) and grows by the characters the texts use, from the next frame on.
// Main thread only.
//
//   void OnGUI() override {
//     if (gui.Button({10, 10, 120, 40}, "Close")) open = false;
//     rect = gui.Window(0, rect, "Title", [&] { gui.Label({0, 30, 200, 20}, "text"); });
//   }

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/core/math.h"

struct ImDrawData;
struct ImGuiContext;

namespace kiln {

class Input;

struct Screen {
  int width = 1280;
  int height = 720;
};

struct GuiStyle {
  int fontSize = 14;
  Color textColor{1, 1, 1, 1};
  bool bold = false;
  std::optional<Color> background{};  // of buttons; none: the theme's
};
using GuiLabelStyle = GuiStyle;

struct GuiLabel {
  Rect rect;
  std::string text;
  GuiStyle style;
};

enum class GuiItemKind { Label, Button, Window, ScrollView };

struct GuiItem {
  GuiItemKind kind = GuiItemKind::Label;
  Rect rect;  // on the screen, from the top-left corner
  std::string text;
  GuiStyle style;
  int windowId = -1;  // the window it is in (its own for a window); -1: none
};

class Gui {
 public:
  Gui();
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  void Label(const Rect& rect, std::string_view text, const GuiStyle& style = {});
  // True in the frame the pointer is released over the button it was pressed on.
  bool Button(const Rect& rect, std::string_view text, const GuiStyle& style = {});
  // A window that the pointer can drag; `contents` draws inside it. Answers the rectangle it
  // has now (moved by a drag); pass that back next frame. Ids tell windows apart.
  Rect Window(int id, const Rect& rect, std::string_view title,
              const std::function<void()>& contents, const GuiStyle& style = {});
  // A clipped area at `position` showing `viewRect` (its content's size) from
  // `scrollPosition`, with scroll bars where the content is larger. Answers the scroll
  // position it has now; pass that back next frame. Close it with EndScrollView.
  Vector2 BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect);
  void EndScrollView();
  // The size the text takes at the style's font size, wrapped at `wrapWidth` (0: never).
  Vector2 TextSize(std::string_view text, const GuiStyle& style, float wrapWidth = 0);

  // What the last pass drew, in drawing order; labels() only its labels.
  const std::vector<GuiItem>& items() const { return items_; }
  const std::vector<GuiLabel>& labels() const { return labels_; }
  // The first item of that kind and text; null when none.
  const GuiItem* Find(GuiItemKind kind, std::string_view text) const;

  // The triangles of the last pass (ImGui's), null when nothing was drawn.
  const ImDrawData* drawData() const;
  // The font atlas as 8-bit RGBA and a number that changes whenever it is rebuilt.
  void FontAtlas(const std::uint8_t*& rgba, int& width, int& height) const;
  int fontAtlasVersion() const { return atlasVersion_; }
  // The font to use instead of the default; takes effect when the atlas is next built.
  void SetFontFile(std::string path, int faceIndex = 0);

  // Around every OnGUI of a frame (the engine calls these): the pointer and the screen of the
  // frame, then the end of drawing. Items stay readable until the next BeginPass.
  void BeginPass(const Input& input, const Screen& screen, float deltaTime);
  void EndPass();

 private:
  void EnsureFrame();
  void BuildAtlas();
  void NoteGlyphs(std::string_view text);
  Rect ScreenRectAt(const Rect& local);
  float FontScale(const GuiStyle& style) const;

  struct WindowState {
    Rect given;  // what the caller passed last time and got back
  };

  ImGuiContext* context_ = nullptr;
  bool inFrame_ = false;
  bool drew_ = false;
  int windowId_ = -1;
  int scrollDepth_ = 0;
  int scrollCount_ = 0;
  std::vector<Rect> scrollGiven_;
  std::vector<WindowState> windows_;  // by id
  std::vector<GuiItem> items_;
  std::vector<GuiLabel> labels_;

  // Pointer and timing as taken at the start of the pass.
  Vector2 pointer_{-1, -1};
  bool pointerDown_ = false;
  bool pointerKnown_ = false;
  float deltaTime_ = 1.0f / 60;
  Screen screen_;

  std::string fontPath_;
  int fontFace_ = 0;
  std::vector<std::uint8_t> fontBytes_;
  bool fontLoaded_ = false;
  std::set<char32_t> glyphs_;   // in the atlas
  std::set<char32_t> missing_;  // used, not yet in it
  std::vector<unsigned short> ranges_;
  int atlasVersion_ = 0;
};

}  // namespace kiln
