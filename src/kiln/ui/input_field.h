#pragma once
// A one-line text entry. Selecting the field (a press on it, or
// EventSystem::SetSelectedGameObject) starts editing: the text typed into kiln input
// (Input::inputString — the window's text events, ScriptedInput::TypeText in tests) is
// inserted at the caret, '\b' deletes backwards, Delete forwards, Left/Right/Home/End move the
// caret (with Shift they extend the selection), and Return ends the edit, as does losing the
// selection; Escape ends it with the text it started with. A press places the caret at the
// character boundary nearest the touch and a drag selects from there. Typed characters that the
// content type refuses are dropped (integer: digits with a leading '-'; decimal: also one '.';
// alphanumeric: ASCII letters and digits), and so are those beyond `characterLimit` code points (0:
// no limit); SetText filters the same way. `textComponent` shows the text (asterisks for Password)
// with rich text off; `placeholder` shows while the text is empty. While editing, a blinking caret
// ("Caret") and the selection highlight ("Selection") are images under the text object. Text longer
// than the field is not scrolled. `onValueChanged` runs after every change of the text, `onEndEdit`
// when an edit ends. Main thread only.

#include <string>

#include "kiln/core/component.h"
#include "kiln/core/math.h"
#include "kiln/core/weak.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/value_event.h"

namespace kiln {

class Graphic;
class Image;
class Text;

class InputField : public Component,
                   public IPointerDownHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IUpdateSelectedHandler {
 public:
  enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };
  static constexpr std::pair<const char*, ContentType> kContentTypeNames[] = {
      {"Standard", ContentType::Standard},
      {"IntegerNumber", ContentType::IntegerNumber},
      {"DecimalNumber", ContentType::DecimalNumber},
      {"Alphanumeric", ContentType::Alphanumeric},
      {"Password", ContentType::Password}};

  // UTF-8.
  std::string text() const;
  void SetText(std::string_view text) { Set(text, true); }
  void SetTextWithoutNotify(std::string_view text) { Set(text, false); }

  Text* textComponent() const { return textComponent_.get(); }
  void SetTextComponent(Text* text);
  Graphic* placeholder() const { return placeholder_.get(); }
  void SetPlaceholder(Graphic* g);

  int characterLimit() const { return characterLimit_; }
  void SetCharacterLimit(int limit);
  ContentType contentType() const { return contentType_; }
  void SetContentType(ContentType t);
  char32_t asteriskChar() const { return asteriskChar_; }
  void SetAsteriskChar(char32_t c) { asteriskChar_ = c; }

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  Color caretColor() const { return caretColor_; }
  void SetCaretColor(Color c) { caretColor_ = c; }
  Color selectionColor() const { return selectionColor_; }
  void SetSelectionColor(Color c) { selectionColor_ = c; }
  float caretBlinkRate() const { return caretBlinkRate_; }  // blinks per second; 0: steady
  void SetCaretBlinkRate(float r) { caretBlinkRate_ = r; }
  int caretWidth() const { return caretWidth_; }
  void SetCaretWidth(int w) { caretWidth_ = w; }

  // Editing state, in code points. The selection runs between the anchor and the caret.
  bool isFocused() const { return focused_; }
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int at);
  int selectionAnchorPosition() const { return anchor_; }
  void SetSelectionAnchorPosition(int at);
  std::string selectedText() const;

  void ActivateInputField();
  void DeactivateInputField();

  ValueEvent<std::string> onValueChanged;
  ValueEvent<std::string> onEndEdit;

  void OnPointerDown(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnSelect(BaseEventData& data) override;
  void OnDeselect(BaseEventData& data) override;
  void OnUpdateSelected(BaseEventData& data) override;

 protected:
  void OnEnable() override { UpdateLabel(); }
  void OnDisable() override;
  void LateUpdate() override;

 private:
  bool Interactable() const { return interactable_ && isActiveAndEnabled(); }
  void Set(std::string_view text, bool notify);
  // Whether `c` may go in at `at` of `chars` (the selection already taken out).
  bool Accepts(const std::u32string& chars, int at, char32_t c) const;
  std::u32string Filter(const std::u32string& chars) const;
  void Insert(char32_t c);
  void DeleteSelection();
  void Backspace();
  void ForwardDelete();
  void Changed();
  void UpdateLabel();
  // The character boundary nearest a screen point on the text.
  int IndexAt(const PointerEventData& data) const;
  void UpdateCaretAndSelection();
  Image* Marker(Weak<Image>& slot, const char* name);

  std::u32string chars_;
  std::u32string original_;  // the text when the edit began (for Escape)
  Weak<Text> textComponent_;
  Weak<Graphic> placeholder_;
  Weak<Image> caretImage_, selectionImage_;
  int characterLimit_ = 0;
  ContentType contentType_ = ContentType::Standard;
  char32_t asteriskChar_ = U'*';
  bool interactable_ = true;
  Color caretColor_{50 / 255.f, 50 / 255.f, 50 / 255.f, 1};
  Color selectionColor_{168 / 255.f, 206 / 255.f, 1, 192 / 255.f};
  float caretBlinkRate_ = 0.85f;
  int caretWidth_ = 1;
  bool focused_ = false;
  int caret_ = 0, anchor_ = 0;
  double blinkStart_ = 0;
};

}  // namespace kiln
