/*
 * Runs an immediate-mode GUI on a private ImGui context. BeginPass only records input and screen
 * size; the first widget of the pass opens the ImGui frame through EnsureFrame, so a pass without
 * widgets costs no frame. Widgets draw into the current window and also log themselves in a list
 * that Find searches. EndPass closes what is still open and renders, after which drawData hands
 * out the result. Characters new to the font atlas are collected while drawing and rasterized
 * before the next frame opens, because ImGui locks the atlas during a frame.
 */
#include "kiln/core/gui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>

#include "kiln/core/input.h"

namespace kiln {
namespace {

constexpr float kAtlasPixels = 32;  // glyphs are rasterized at this size and scaled
constexpr float kThemePixels = 20;  // text of window titles and items without a size
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

ImU32 ToImColor(const Color& c) {
  return ImGui::ColorConvertFloat4ToU32({c.r, c.g, c.b, c.a});
}

// Clamped at 1, so 0.8 raised by 0.3 gives 1; alpha stays as it is.
ImVec4 Lighter(const Color& c, float by) {
  return {std::min(1.0f, c.r + by), std::min(1.0f, c.g + by), std::min(1.0f, c.b + by), c.a};
}

// Calls the UTF-8 text's code points; a malformed byte counts as one replacement character.
template <class F>
void ForEachCodePoint(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, s.data() + i, s.data() + s.size());
    f(static_cast<char32_t>(c));
    // Advances by at least one byte, or a decode that consumed nothing would loop forever.
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
}

// Keeps ImGui's current context on this GUI's for the scope.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* c) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(c);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }

 private:
  ImGuiContext* previous_;
};

}  // namespace

Gui::Gui() : fontPath_(kDefaultFont) {}

Gui::~Gui() {
  if (context_) ImGui::DestroyContext(context_);
}

void Gui::SetFontFile(std::string path, int faceIndex) {
  fontPath_ = std::move(path);
  fontFace_ = faceIndex;
  fontLoaded_ = false;
  fontBytes_.clear();
  // EnsureFrame rebuilds only when this set is non-empty. The space serves as a mere trigger, as
  // BuildAtlas covers it anyway. Without a context the first frame builds the atlas regardless.
  if (context_) missing_.insert(U' ');  // rebuild at the next frame
}

void Gui::BeginPass(const Input& input, const Screen& screen, float deltaTime) {
  items_.clear();
  labels_.clear();
  drew_ = false;
  scrollCount_ = 0;
  screen_ = screen;
  // ImGui requires a positive time step, so a paused or zero-length frame counts as 1/60 s.
  deltaTime_ = deltaTime > 0 ? deltaTime : 1.0f / 60;
  // Touches and the mouse count from the bottom-left corner; the pass from the top-left.
  if (input.touchCount() > 0) {
    // The first touch takes precedence over the mouse. On a screen 1080 high a touch at y = 100
    // lands at 980. An ended touch still updates the position, so the release happens over the
    // widget under the finger.
    const Touch& t = input.GetTouch(0);
    pointer_ = {t.position.x, static_cast<float>(screen.height) - t.position.y};
    pointerDown_ = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
  } else {
    const Vector2 m = input.mousePosition();
    pointer_ = {m.x, static_cast<float>(screen.height) - m.y};
    pointerDown_ = input.GetMouseButton(0);
  }
  pointerKnown_ = true;
}

// Every widget calls this first. Within an open frame it only makes the context current again, as
// a callback may have switched it; otherwise it creates the context if needed, refreshes the atlas
// and opens the frame.
void Gui::EnsureFrame() {
  if (inFrame_) {
    ImGui::SetCurrentContext(context_);
    return;
  }
  if (!context_) {
    context_ = ImGui::CreateContext();
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // 20 / 32 = 0.625, which brings the 32-pixel glyphs down to the theme size.
    io.FontGlobalScale = kThemePixels / kAtlasPixels;
    ImGui::StyleColorsDark();
    BuildAtlas();
  }
  ImGui::SetCurrentContext(context_);
  // Has to come before NewFrame, which locks the atlas until the frame is rendered.
  if (!missing_.empty()) BuildAtlas();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {static_cast<float>(std::max(1, screen_.width)),
                    static_cast<float>(std::max(1, screen_.height))};
  io.DeltaTime = deltaTime_;
  // -FLT_MAX is ImGui's value for no mouse; it applies to a widget drawn before any BeginPass.
  io.MousePos = pointerKnown_ ? ImVec2{pointer_.x, pointer_.y} : ImVec2{-FLT_MAX, -FLT_MAX};
  io.MouseDown[0] = pointerDown_;
  ImGui::NewFrame();
  inFrame_ = true;
  drew_ = true;
  // The screen itself: an invisible window under every other one.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  // With no padding or border, local coordinates in this window equal screen coordinates.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("###kiln-screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
}

// Scroll views left open are closed first, since ImGui wants each child ended before its parent
// window.
void Gui::EndPass() {
  if (!inFrame_) return;
  ImGui::SetCurrentContext(context_);
  while (scrollDepth_ > 0) EndScrollView();
  ImGui::End();
  ImGui::Render();
  inFrame_ = false;
}

// Rebuilds the whole atlas from all glyphs asked for so far. Needs this GUI's context to be
// current and no frame to be open.
void Gui::BuildAtlas() {
  ImGuiIO& io = ImGui::GetIO();
  // Merged whether or not the font has them, so a character it lacks is not requested again on
  // every frame.
  glyphs_.insert(missing_.begin(), missing_.end());
  missing_.clear();
  if (!fontLoaded_ && !fontPath_.empty()) {
    // Set before reading, so an unreadable file is tried once and not at each rebuild.
    fontLoaded_ = true;
    std::ifstream in(fontPath_, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    fontBytes_.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(fontBytes_.data()), size)) fontBytes_.clear();
  }
  io.Fonts->Clear();
  ImFont* font = nullptr;
  if (!fontBytes_.empty()) {
    // Pairs of first and last code point, starting with Latin-1. Glyphs 0x4E00, 0x4E01 and 0x4E03,
    // met in that order, add the pairs 0x4E00-0x4E01 and 0x4E03-0x4E03. Entries are 16 bits wide,
    // hence the skip above 0xFFFF.
    ranges_ = {0x20, 0xFF};
    for (char32_t c : glyphs_) {
      if (c <= 0xFF || c > 0xFFFF) continue;
      if (ranges_.size() > 2 && static_cast<char32_t>(ranges_.back()) + 1 == c) {
        ranges_.back() = static_cast<unsigned short>(c);
      } else {
        ranges_.push_back(static_cast<unsigned short>(c));
        ranges_.push_back(static_cast<unsigned short>(c));
      }
    }
    // A zero ends the list for ImGui.
    ranges_.push_back(0);
    ImFontConfig config;
    // The bytes stay with fontBytes_, which later rebuilds reuse; an owning atlas would try to
    // free the vector's memory.
    config.FontDataOwnedByAtlas = false;
    config.FontNo = fontFace_;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    font = io.Fonts->AddFontFromMemoryTTF(fontBytes_.data(), static_cast<int>(fontBytes_.size()),
                                          kAtlasPixels, &config, ranges_.data());
  }
  if (!font) {
    // Empty bytes also tell NoteGlyphs to stop collecting. The fallback uses the same pixel size,
    // so the scale factors still hold.
    fontBytes_.clear();
    ImFontConfig config;
    config.SizePixels = kAtlasPixels;
    io.Fonts->AddFontDefault(&config);
  }
  io.Fonts->Build();
  // Lets a holder of a copy of the atlas texture notice that it is out of date.
  ++atlasVersion_;
}

// Only queues what the atlas lacks. The callers have a frame open by then, so a new character gets
// its own glyph from the next frame on.
void Gui::NoteGlyphs(std::string_view text) {
  if (fontBytes_.empty()) return;  // ImGui's own font has nothing beyond Latin-1
  ForEachCodePoint(text, [&](char32_t c) {
    if (c > 0xFF && c <= 0xFFFF && !glyphs_.contains(c)) missing_.insert(c);
  });
}

// Multiplies with the global scale: size 30 gives 1.5, and 32 * 0.625 * 1.5 = 30 pixels. A size of
// 0 or less means the theme size.
float Gui::FontScale(const GuiStyle& style) const {
  return static_cast<float>(style.fontSize > 0 ? style.fontSize : kThemePixels) / kThemePixels;
}

// Also moves ImGui's cursor, which is what places the item drawn next, so call it right before
// that item. In an unscrolled window at (100, 50), local (10, 20) becomes (110, 70).
Rect Gui::ScreenRectAt(const Rect& local) {
  ImGui::SetCursorPos({local.x, local.y});
  const ImVec2 p = ImGui::GetCursorScreenPos();
  return {p.x, p.y, local.width, local.height};
}

void Gui::Label(const Rect& rect, std::string_view text, const GuiStyle& style) {
  EnsureFrame();
  NoteGlyphs(text);
  const Rect at = ScreenRectAt(rect);
  const float size = static_cast<float>(style.fontSize > 0 ? style.fontSize : kThemePixels);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 pos{at.x, at.y};
  // Drawn straight into the draw list, which takes the pixel size directly, without the font
  // scales. A wrap width of 0 means no wrapping.
  list->AddText(ImGui::GetFont(), size, pos, ToImColor(style.textColor), text.data(),
                text.data() + text.size(), rect.width > 0 ? rect.width : 0.0f);
  if (style.bold)  // a second pass one pixel over
    list->AddText(ImGui::GetFont(), size, {pos.x + 1, pos.y}, ToImColor(style.textColor),
                  text.data(), text.data() + text.size(), rect.width > 0 ? rect.width : 0.0f);
  // The draw list bypasses layout, so this claims the label's area, for instance as content of a
  // scroll view.
  ImGui::Dummy({std::max(1.0f, rect.width), std::max(1.0f, rect.height)});
  items_.push_back({GuiItemKind::Label, at, std::string(text), style, windowId_});
  labels_.push_back({at, std::string(text), style});
}

bool Gui::Button(const Rect& rect, std::string_view text, const GuiStyle& style) {
  EnsureFrame();
  NoteGlyphs(text);
  const Rect at = ScreenRectAt(rect);
  // Counts the pushed colors so that the pop matches: 1, or 4 with a background.
  int colors = 1;
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{style.textColor.r, style.textColor.g,
                                              style.textColor.b, style.textColor.a});
  if (style.background) {
    const Color& b = *style.background;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4{b.r, b.g, b.b, b.a});
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Lighter(b, 0.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, Lighter(b, 0.3f));
    colors += 3;
  }
  ImGui::SetWindowFontScale(FontScale(style));
  // The item's index tells buttons with equal captions apart. ImGui matches press and release by
  // id, which stays the same between frames while the number of items before it does.
  ImGui::PushID(static_cast<int>(items_.size()));
  // ImGui hides what follows ## but hashes it, so an empty caption still yields an id of its own.
  const std::string label = std::string(text) + "##b";
  const bool clicked = ImGui::Button(label.c_str(), {rect.width, rect.height});
  ImGui::PopID();
  ImGui::SetWindowFontScale(1);
  ImGui::PopStyleColor(colors);
  items_.push_back({GuiItemKind::Button, at, std::string(text), style, windowId_});
  return clicked;
}

// Callers pass the returned rectangle back in on the next pass. If (100, 50) was returned and the
// user drags to (130, 50), the caller's (100, 50) still equals the stored one, so ImGui keeps the
// dragged place and that is returned. A different rectangle moves the window.
Rect Gui::Window(int id, const Rect& rect, std::string_view title,
                 const std::function<void()>& contents, const GuiStyle& style) {
  EnsureFrame();
  NoteGlyphs(title);
  if (id < 0) id = 0;
  // The id is a direct index, so id 5 needs six entries; keep ids small. Negative ids share slot
  // 0.
  if (windows_.size() <= static_cast<std::size_t>(id)) windows_.resize(id + 1);
  WindowState& state = windows_[id];
  // The caller's rectangle wins when it is not the one it was handed; else the drag's.
  if (!(state.given == rect) || state.given.width == 0) {
    ImGui::SetNextWindowPos({rect.x, rect.y});
    ImGui::SetNextWindowSize({rect.width, rect.height});
  }
  // Only the part from ### on forms the ImGui id, so a changing title does not lose the window's
  // position.
  const std::string name = std::string(title) + "###kiln-window-" + std::to_string(id);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{style.textColor.r, style.textColor.g,
                                              style.textColor.b, style.textColor.a});
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  const ImVec2 p = ImGui::GetWindowPos();
  const ImVec2 s = ImGui::GetWindowSize();
  const Rect now{p.x, p.y, s.x, s.y};
  items_.push_back({GuiItemKind::Window, now, std::string(title), style, id});
  const int outer = windowId_;
  const int outerScroll = scrollDepth_;
  windowId_ = id;
  // A destructor, so the window is closed and the outer id restored even if the contents throw. It
  // ends only scroll views opened inside this window, leaving the enclosing ones open.
  struct Close {
    Gui& gui;
    int outer, outerScroll;
    ~Close() {
      while (gui.scrollDepth_ > outerScroll) gui.EndScrollView();
      ImGui::End();
      gui.windowId_ = outer;
    }
  } close{*this, outer, outerScroll};
  if (contents) contents();
  state.given = now;
  return now;
}

// Scroll views are identified by their order within the pass, so a view keeps its position while
// the ones before it are opened as usual. As with Window, a position other than the one last
// returned is taken as the caller's wish.
Vector2 Gui::BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect) {
  EnsureFrame();
  const Rect at = ScreenRectAt(position);
  const std::size_t index = static_cast<std::size_t>(scrollCount_++);
  // -1 matches no real scroll offset, so the caller's position is applied on first use.
  if (scrollGiven_.size() <= index) scrollGiven_.resize(index + 1, Rect{-1, -1, 0, 0});
  ImGui::SetNextWindowContentSize({viewRect.width, viewRect.height});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::BeginChild(static_cast<ImGuiID>(0x5c0000 + index), {position.width, position.height},
                    false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::PopStyleVar();
  ++scrollDepth_;
  Rect& given = scrollGiven_[index];
  if (given.x != scrollPosition.x || given.y != scrollPosition.y) {
    ImGui::SetScrollX(scrollPosition.x);
    ImGui::SetScrollY(scrollPosition.y);
  }
  // ImGui applies a requested scroll when the child next begins, so after a jump this still reads
  // the old offset and the new one is returned a pass later.
  const Vector2 now{ImGui::GetScrollX(), ImGui::GetScrollY()};
  given = {now.x, now.y, 0, 0};
  items_.push_back({GuiItemKind::ScrollView, at, {}, {}, windowId_});
  return now;
}

void Gui::EndScrollView() {
  // A call with nothing open is ignored, as ImGui does not accept an unmatched EndChild.
  if (scrollDepth_ == 0 || !inFrame_) return;
  --scrollDepth_;
  ImGui::EndChild();
}

Vector2 Gui::TextSize(std::string_view text, const GuiStyle& style, float wrapWidth) {
  // The current font is set up by NewFrame, so even measuring opens a frame.
  EnsureFrame();
  const float size = static_cast<float>(style.fontSize > 0 ? style.fontSize : kThemePixels);
  const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, wrapWidth, text.data(),
                                                   text.data() + text.size());
  return {s.x, s.y};
}

// Answers the first match in drawing order. The pointer goes into the item list, so use it before
// another widget is drawn or a pass begins.
const GuiItem* Gui::Find(GuiItemKind kind, std::string_view text) const {
  for (const GuiItem& item : items_)
    if (item.kind == kind && item.text == text) return &item;
  return nullptr;
}

// Null when the pass drew nothing. Call it after EndPass, which renders; ImGui owns the data and
// reuses it in the next frame.
const ImDrawData* Gui::drawData() const {
  if (!drew_ || !context_) return nullptr;
  ContextScope scope(context_);
  return ImGui::GetDrawData();
}

// Gives null and 0 by 0 until a first widget has created the context. The pixels belong to the
// atlas and last until it is rebuilt.
void Gui::FontAtlas(const std::uint8_t*& rgba, int& width, int& height) const {
  rgba = nullptr;
  width = height = 0;
  if (!context_) return;
  ContextScope scope(context_);
  unsigned char* pixels = nullptr;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  rgba = pixels;
}

}  // namespace kiln
