// Prefab fields of the value controls (Slider, InputField) and of CanvasScaler.

#include "hearth/ui/ui_prefab_controls.h"

#include <string>
#include <type_traits>

#include "kiln/core/game_object.h"
#include "kiln/ui/ui.h"

namespace hearth {

namespace {

using kiln::FieldValue;
using Setter = kiln::ComponentRegistry::Setter;

// Turns a one-argument member function into a field setter. The parameter type loses its const and
// reference, so a function taking a const reference still gets a local object that ReadField can
// fill. The cast to T is unchecked: the field must be registered for T or a class derived from it.
template <class T, class V>
Setter Through(void (T::*set)(V)) {
  return [set](kiln::Component& c, const FieldValue& v) {
    std::remove_cvref_t<V> value{};
    // A value that cannot be read as V is refused before the control is touched.
    if (!kiln::ReadField(v, value)) return false;
    (static_cast<T&>(c).*set)(value);
    return true;
  };
}

// A value of an enum by its name in `names`.
template <class T, class E, size_t N>
Setter ByName(void (T::*set)(E), const std::pair<const char*, E> (&names)[N]) {
  // The table is captured by reference, not copied, so it must outlive the registry that keeps
  // this setter. The static name tables of the control classes do.
  return [set, &names](kiln::Component& c, const FieldValue& v) {
    if (v.kind != FieldValue::Kind::String) return false;
    for (const auto& [name, value] : names)
      if (v.text == name) {
        (static_cast<T&>(c).*set)(value);
        return true;
      }
    // Names match exactly, case included; an unknown name leaves the control as it was.
    return false;
  };
}

// The component C on the object at a path below the component's object ("": the object).
template <class C>
C* AtPath(kiln::Component& c, const FieldValue& v) {
  if (v.kind != FieldValue::Kind::String) return nullptr;
  kiln::Transform* t = v.text.empty() ? c.transform() : c.transform()->Find(v.text);
  // A path that leads nowhere and an object without a C both end as null, which PathTo reports as
  // a refused field.
  return t ? t->gameObject()->GetComponent<C>() : nullptr;
}

// C is deduced from the setter's parameter, so the signature of the control's method decides which
// component is looked up at the path.
template <class T, class C>
Setter PathTo(void (T::*set)(C*)) {
  return [set](kiln::Component& c, const FieldValue& v) {
    C* target = AtPath<C>(c, v);
    if (!target) return false;
    (static_cast<T&>(c).*set)(target);
    return true;
  };
}

}  // namespace

void RegisterUiControlComponents(kiln::ComponentRegistry& registry) {
  using kiln::CanvasScaler;
  using kiln::InputField;
  using kiln::Slider;
  // The value goes through the WithoutNotify setter, as the text of InputField does below, so
  // building a prefab does not look like user input to listeners.
  registry.Register<Slider>("Slider")
      .Field("fillRect", PathTo(&Slider::SetFillRect))
      .Field("handleRect", PathTo(&Slider::SetHandleRect))
      .Field("direction", ByName(&Slider::SetDirection, Slider::kDirectionNames))
      .Field("minValue", Through(&Slider::SetMinValue))
      .Field("maxValue", Through(&Slider::SetMaxValue))
      .Field("wholeNumbers", Through(&Slider::SetWholeNumbers))
      .Field("value", Through(&Slider::SetValueWithoutNotify))
      .Field("interactable", Through(&Slider::SetInteractable));
  registry.Register<InputField>("InputField")
      .Field("textComponent", PathTo(&InputField::SetTextComponent))
      .Field("placeholder", PathTo(&InputField::SetPlaceholder))
      .Field("text",
             [](kiln::Component& c, const FieldValue& v) {
               std::string text;
               // Reading into a local first keeps the present text when the field holds something
               // else.
               if (!kiln::ReadField(v, text)) return false;
               static_cast<InputField&>(c).SetTextWithoutNotify(text);
               return true;
             })
      .Field("characterLimit", Through(&InputField::SetCharacterLimit))
      .Field("contentType", ByName(&InputField::SetContentType, InputField::kContentTypeNames))
      .Field("interactable", Through(&InputField::SetInteractable))
      .Field("caretColor", Through(&InputField::SetCaretColor))
      .Field("selectionColor", Through(&InputField::SetSelectionColor))
      .Field("caretBlinkRate", Through(&InputField::SetCaretBlinkRate))
      .Field("caretWidth", Through(&InputField::SetCaretWidth));
  registry.Register<CanvasScaler>("CanvasScaler")
      .Field("uiScaleMode", ByName(&CanvasScaler::SetUiScaleMode, CanvasScaler::kScaleModeNames))
      .Field("scaleFactor", Through(&CanvasScaler::SetScaleFactor))
      .Field("referenceResolution", Through(&CanvasScaler::SetReferenceResolution))
      .Field("screenMatchMode",
             ByName(&CanvasScaler::SetScreenMatchMode, CanvasScaler::kScreenMatchModeNames))
      .Field("matchWidthOrHeight", Through(&CanvasScaler::SetMatchWidthOrHeight));
}

}  // namespace hearth
