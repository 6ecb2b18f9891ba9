/*
 * Edits one line of text kept as code points, with the caret and the selection anchor as indices
 * into it; when they are equal nothing is selected. Text set from code and typed characters both
 * pass Accepts, which enforces the content type and the limit. Typing and deleting end in Changed,
 * which refreshes the label before telling listeners. UpdateLabel fills the text component, then
 * places the caret or selection image from that component's generated layout, so the label must be
 * current before the markers are placed.
 */
#include "kiln/ui/input_field.h"

#include <algorithm>
#include <cmath>

#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"
#include "kiln/ui/event_data.h"
#include "kiln/ui/event_system.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"
#include "kiln/ui/text.h"
#include "kiln/ui/text_generator.h"

namespace kiln {

namespace {

// Writes each code point as one to four bytes, six bits per continuation byte: U+20AC becomes E2
// 82 AC.
std::string EncodeUtf8(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

}  // namespace

std::string InputField::text() const {
  return EncodeUtf8(chars_);
}

// Text that filters to the current content returns early, with no label update and no event.
// Otherwise both indices are clamped to the new length before the label and markers use them, and
// listeners run last, when the state is consistent.
void InputField::Set(std::string_view text, bool notify) {
  std::u32string next = Filter(DecodeUtf8(text));
  if (next == chars_) return;
  chars_ = std::move(next);
  const int n = int(chars_.size());
  caret_ = std::min(caret_, n);
  anchor_ = std::min(anchor_, n);
  UpdateLabel();
  if (notify) onValueChanged.Invoke(this->text());
}

void InputField::SetTextComponent(Text* text) {
  textComponent_ = Weak<Text>(text);
  if (text) text->SetSupportRichText(false);  // tags would hide characters being edited
  UpdateLabel();
}

void InputField::SetPlaceholder(Graphic* g) {
  placeholder_ = Weak<Graphic>(g);
  UpdateLabel();
}

void InputField::SetCharacterLimit(int limit) {
  // 0 means no limit, and negative values become 0. Setting the text again trims what is now too
  // long and notifies if that changed it.
  characterLimit_ = std::max(0, limit);
  Set(text(), true);
}

void InputField::SetContentType(ContentType t) {
  contentType_ = t;
  Set(text(), true);
  // Set returns early when the text passes the new type unchanged, but switching to or from
  // Password still changes what the label shows.
  UpdateLabel();
}

// Leaves the anchor alone, so moving the caret away from it makes or resizes a selection.
void InputField::SetCaretPosition(int at) {
  caret_ = std::clamp(at, 0, int(chars_.size()));
  blinkStart_ = engine().time().unscaledTime();
  UpdateCaretAndSelection();
}

void InputField::SetSelectionAnchorPosition(int at) {
  anchor_ = std::clamp(at, 0, int(chars_.size()));
  UpdateCaretAndSelection();
}

std::string InputField::selectedText() const {
  const int a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  return EncodeUtf8(chars_.substr(a, b - a));
}

// Judges one character for insertion at `at` into `chars`, which must already lack any selected
// text. Control characters are refused for every type, so no line break gets in.
bool InputField::Accepts(const std::u32string& chars, int at, char32_t c) const {
  if (c < 0x20 || c == 0x7F) return false;
  if (characterLimit_ > 0 && int(chars.size()) >= characterLimit_) return false;
  // Nothing may go before a leading minus: in "-5" a digit at index 0 would give "15-5"-like text,
  // so number types refuse it.
  const bool signFree = chars.empty() || chars[0] != U'-';
  switch (contentType_) {
    case ContentType::Standard:
    case ContentType::Password:
      return true;
    case ContentType::IntegerNumber:
      if (IsDigit(c)) return at > 0 || signFree;
      return c == U'-' && at == 0 && signFree;
    case ContentType::DecimalNumber:
      if (IsDigit(c)) return at > 0 || signFree;
      if (c == U'-') return at == 0 && signFree;
      return c == U'.' && (at > 0 || signFree) && chars.find(U'.') == std::u32string::npos;
    case ContentType::Alphanumeric:
      return IsDigit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  }
  return false;
}

// Each character is judged against those kept so far. As a decimal number, "1-2.5.3" becomes
// "12.53": the minus is not first and the second point is a duplicate.
std::u32string InputField::Filter(const std::u32string& chars) const {
  std::u32string out;
  for (char32_t c : chars)
    if (Accepts(out, int(out.size()), c)) out += c;
  return out;
}

// Works for either order of caret and anchor, and leaves both at the left edge. It neither
// refreshes the label nor notifies; callers do that through Changed.
void InputField::DeleteSelection() {
  const int a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  chars_.erase(a, b - a);
  caret_ = anchor_ = a;
}

void InputField::Insert(char32_t c) {
  std::u32string before = chars_;
  const int oldCaret = caret_, oldAnchor = anchor_;
  // The selection goes first so that the limit and the sign rules see the text the character would
  // join. With a limit of 3 and "b" selected in "abc", typing x gives "axc".
  DeleteSelection();
  if (!Accepts(chars_, caret_, c)) {
    // Nothing typed: the selection stays as it was.
    chars_ = std::move(before);
    caret_ = oldCaret;
    anchor_ = oldAnchor;
    return;
  }
  chars_.insert(chars_.begin() + caret_, c);
  anchor_ = ++caret_;
  Changed();
}

void InputField::Backspace() {
  if (caret_ != anchor_) {
    DeleteSelection();
  } else if (caret_ > 0) {
    chars_.erase(--caret_, 1);
    anchor_ = caret_;
  } else {
    return;
  }
  Changed();
}

void InputField::ForwardDelete() {
  if (caret_ != anchor_) {
    DeleteSelection();
  } else if (caret_ < int(chars_.size())) {
    // The caret stays where it is, as the text after it moves up to it.
    chars_.erase(caret_, 1);
  } else {
    return;
  }
  Changed();
}

// Restarting the blink keeps the caret visible while typing.
void InputField::Changed() {
  blinkStart_ = engine().time().unscaledTime();
  UpdateLabel();
  onValueChanged.Invoke(text());
}

void InputField::ActivateInputField() {
  // A repeated call must not overwrite original_, the text that Escape restores.
  if (focused_ || !Interactable()) return;
  focused_ = true;
  original_ = chars_;
  blinkStart_ = engine().time().unscaledTime();
  UpdateCaretAndSelection();
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Focus is cleared before the event, so a listener that calls this again returns at once and
  // onEndEdit fires once per focus.
  focused_ = false;
  anchor_ = caret_;
  UpdateCaretAndSelection();
  onEndEdit.Invoke(text());
}

// Drops focus without firing onEndEdit; the edited text stays.
void InputField::OnDisable() {
  focused_ = false;
  UpdateCaretAndSelection();
}

void InputField::OnSelect(BaseEventData&) {
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData&) {
  DeactivateInputField();
}

void InputField::OnPointerDown(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !Interactable()) return;
  if (EventSystem* system = data.eventSystem()) system->SetSelectedGameObject(gameObject(), data);
  // Focuses the field even without an event system; if selecting it already did so through
  // OnSelect, this does nothing.
  ActivateInputField();
  caret_ = anchor_ = IndexAt(data);
  blinkStart_ = engine().time().unscaledTime();
  UpdateCaretAndSelection();
}

void InputField::OnBeginDrag(PointerEventData& data) {
  OnDrag(data);
}

void InputField::OnDrag(PointerEventData& data) {
  if (data.button != PointerEventData::InputButton::Left || !focused_) return;
  // Only the caret follows the pointer; the anchor stays where the press put it, so the selection
  // grows between them.
  caret_ = IndexAt(data);
  UpdateCaretAndSelection();
}

// Handles the frame's typed characters first, then the editing keys, and marks the event used
// whenever the field was focused on entry.
void InputField::OnUpdateSelected(BaseEventData& data) {
  if (!focused_) return;
  const Input& input = engine().input();
  for (char32_t c : DecodeUtf8(input.inputString())) {
    // A line break or a listener can end the focus midway; the remaining characters are then
    // dropped.
    if (!focused_) break;
    if (c == U'\b') {
      Backspace();
    } else if (c == U'\n' || c == U'\r') {
      DeactivateInputField();
    } else {
      Insert(c);
    }
  }
  if (!focused_) {
    data.Use();
    return;
  }
  const bool shift = input.GetKey(KeyCode::LeftShift) || input.GetKey(KeyCode::RightShift);
  auto moveTo = [&](int at) {
    caret_ = std::clamp(at, 0, int(chars_.size()));
    if (!shift) anchor_ = caret_;
    blinkStart_ = engine().time().unscaledTime();
  };
  // Without shift, an arrow key collapses a selection to its edge: caret 5 and anchor 2 go to 2 on
  // the left arrow. With shift the caret goes to 4 and the anchor stays at 2.
  if (input.GetKeyDown(KeyCode::LeftArrow))
    moveTo(!shift && caret_ != anchor_ ? std::min(caret_, anchor_) : caret_ - 1);
  if (input.GetKeyDown(KeyCode::RightArrow))
    moveTo(!shift && caret_ != anchor_ ? std::max(caret_, anchor_) : caret_ + 1);
  if (input.GetKeyDown(KeyCode::Home)) moveTo(0);
  if (input.GetKeyDown(KeyCode::End)) moveTo(int(chars_.size()));
  if (input.GetKeyDown(KeyCode::Delete)) ForwardDelete();
  if (input.GetKeyDown(KeyCode::Escape)) {
    const bool changed = chars_ != original_;
    // Escape puts back the text from when focus began. Listeners hear of the change before
    // onEndEdit, and both events carry the restored text.
    chars_ = original_;
    caret_ = anchor_ = std::min(caret_, int(chars_.size()));
    UpdateLabel();
    if (changed) onValueChanged.Invoke(text());
    DeactivateInputField();
  }
  data.Use();
}

void InputField::UpdateLabel() {
  if (Text* t = textComponent_.get()) {
    // One mask character per code point keeps glyph indices equal to text indices, which caret
    // placement and IndexAt rely on.
    if (contentType_ == ContentType::Password)
      t->SetText(EncodeUtf8(std::u32string(chars_.size(), asteriskChar_)));
    else
      t->SetText(text());
  }
  if (Graphic* p = placeholder_.get()) p->SetEnabled(chars_.empty());
  UpdateCaretAndSelection();
}

// Finds the character boundary nearest to the pointer by x alone. It answers the end of the text
// when there is no text component or no glyph, and the present caret when the point cannot be
// mapped to the rectangle.
int InputField::IndexAt(const PointerEventData& data) const {
  Text* t = textComponent_.get();
  if (!t || !t->rectTransform()) return int(chars_.size());
  Vector2 local;
  if (!rect_transform_utility::ScreenPointToLocalPointInRectangle(
          *t->rectTransform(), data.position, data.pointerPressRaycast.camera, local))
    return caret_;
  const TextGenerator layout = t->Generate();
  int best = int(chars_.size());
  float bestDistance = INFINITY;
  for (const GlyphQuad& q : layout.quads()) {
    // A touch on a glyph's left half puts the caret before it, on its right half after it.
    for (int side = 0; side < 2; ++side) {
      const float x = side ? q.rect.xMax() : q.rect.xMin();
      const float d = std::fabs(local.x - x);
      if (d < bestDistance) {
        bestDistance = d;
        best = q.charIdx + side;
      }
    }
  }
  return std::clamp(best, 0, int(chars_.size()));
}

// Makes the marker image under the text on first need and reuses it while it lives; the weak slot
// lets a destroyed one be replaced. It takes no ray casts, so pointer events still reach what lies
// beneath it.
Image* InputField::Marker(Weak<Image>& slot, const char* name) {
  if (Image* image = slot.get()) return image;
  Text* t = textComponent_.get();
  if (!t) return nullptr;
  auto* go = engine().CreateGameObject<RectTransform>(name);
  auto* rt = dynamic_cast<RectTransform*>(go->transform());
  rt->SetParent(t->transform(), false);
  go->SetLayer(t->gameObject()->layer());
  auto* image = go->AddComponent<Image>();
  image->SetRaycastTarget(false);
  slot = Weak<Image>(image);
  return image;
}

void InputField::UpdateCaretAndSelection() {
  Text* t = textComponent_.get();
  const bool selecting = focused_ && caret_ != anchor_;
  // Markers are created only when they are to be shown; otherwise an existing one is merely
  // fetched, to be hidden below.
  Image* caret = focused_ && !selecting && t ? Marker(caretImage_, "Caret") : caretImage_.get();
  Image* selection = selecting && t ? Marker(selectionImage_, "Selection") : selectionImage_.get();
  if (caret) caret->gameObject()->SetActive(focused_ && !selecting);
  if (selection) selection->gameObject()->SetActive(selecting);
  if (!t || !focused_) return;
  RectTransform* textRect = t->rectTransform();
  if (!textRect) return;

  // Boundaries of the characters on the first line, in the text's local space.
  const TextGenerator layout = t->Generate();
  const Rect r = textRect->rect();
  // Empty text has no lines to measure, so the height is estimated from the font size: 20 gives
  // 24.
  const float lineHeight =
      layout.lines().empty() ? float(t->fontSize()) * 1.2f : layout.lines()[0].height;
  float top;
  if (!layout.lines().empty()) {
    top = layout.lines()[0].topY;
  } else {
    const TextAnchor a = t->alignment();
    // Relies on TextAnchor running row by row, three to a row: value 4 gives row 1 and column 1,
    // the centre.
    const int row = int(a) / 3;  // upper, middle, lower
    top = row == 0 ? r.yMax() : row == 1 ? r.center().y + lineHeight / 2 : r.yMin() + lineHeight;
  }
  // The x of the boundary before character `index`. After the last character no glyph has that
  // index, so the previous glyph's right edge serves; with no matching glyph the alignment
  // decides.
  auto xAt = [&](int index) {
    for (const GlyphQuad& q : layout.quads()) {
      if (q.charIdx == index) return q.rect.xMin();
      if (q.charIdx == index - 1) return q.rect.xMax();
    }
    const int column = int(t->alignment()) % 3;  // left, centre, right
    return column == 0 ? r.xMin() : column == 1 ? r.center().x : r.xMax();
  };
  // Markers hang from the text's pivot, so their anchored positions are its local coordinates.
  auto place = [&](Image* image, float x0, float x1, Color color) {
    auto* rt = dynamic_cast<RectTransform*>(image->transform());
    const Vector2 pivot = textRect->pivot();
    // With both anchors on one point the size delta is the full size, and the pivot set below
    // makes the marker extend right and down from (x0, top).
    rt->SetAnchorMin(pivot);
    rt->SetAnchorMax(pivot);
    rt->SetPivot({0, 1});
    rt->SetSizeDelta({x1 - x0, lineHeight});
    rt->SetAnchoredPosition({x0, top});
    image->SetColor(color);
  };
  if (selecting) {
    const float a = xAt(std::min(caret_, anchor_)), b = xAt(std::max(caret_, anchor_));
    place(selection, a, b, selectionColor_);
  } else if (caret) {
    // Rounding puts the caret's left edge on a whole local unit.
    const float x = std::round(xAt(caret_));
    place(caret, x, x + float(caretWidth_), caretColor_);
  }
}

// Blinking switches the image component, while UpdateCaretAndSelection switches its whole object,
// so the two do not undo each other.
void InputField::LateUpdate() {
  Image* caret = caretImage_.get();
  if (!caret || !focused_ || caret_ != anchor_) return;
  // Shown for the first half of each blink period, and at once after every edit or move.
  bool on = true;
  // The rate is in blinks per second: 2 gives a period of 0.5 s with the caret shown for the first
  // 0.25 s. A rate of 0 keeps it shown and avoids the division.
  if (caretBlinkRate_ > 0) {
    const double period = 1.0 / caretBlinkRate_;
    const double phase = std::fmod(engine().time().unscaledTime() - blinkStart_, period);
    on = phase < period / 2;
  }
  caret->SetEnabled(on);
}

}  // namespace kiln
