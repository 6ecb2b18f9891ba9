// The prefab fields of the engine's widgets (Toggle, ToggleGroup, ScrollRect, Mask, Dropdown),
// of DropDownEx and of ChatLinkListener. A reference to another component is the path of its object
// from the component's own object ("" for the object itself, "../" for its parent).

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hearth/ui/chat_link_listener.h"
#include "hearth/ui/drop_down_ex.h"
#include "hearth/ui/ui_prefab.h"
#include "kiln/core/game_object.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using kiln::FieldValue;
using Setter = kiln::ComponentRegistry::Setter;

// "" is the object itself; each leading "../" (or a whole "..") goes up one parent.
kiln::Transform* Resolve(kiln::Transform* from, std::string_view path) {
  // Each pass climbs one level: "../../Panel" takes two passes and leaves "Panel" to be found
  // below the grandparent. Climbing past the root makes `from` null and ends the loop. Only
  // leading steps are handled here; a ".." after a name goes to Find as it stands.
  while (from && (path == ".." || path.starts_with("../"))) {
    from = from->parent();
    // "../" is three characters but a final ".." only two, and removing more than the view holds
    // is undefined, hence the min.
    path.remove_prefix(std::min<size_t>(path.size(), 3));
  }
  // An empty rest means the climb itself named the target, so "../" gives the parent without a
  // Find.
  if (!from || path.empty()) return from;
  return from->Find(path);
}

// The overload for setter functions; the one below takes a pointer to a Weak data member. The
// argument's type picks between them, and T, the component to fetch, is deduced from it too.
template <class Owner, class T>
Setter PathTo(void (Owner::*set)(T*)) {
  return [set](kiln::Component& c, const FieldValue& v) {
    if (v.kind != FieldValue::Kind::String) return false;
    kiln::Transform* t = Resolve(c.transform(), v.text);
    T* target = t ? t->gameObject()->template GetComponent<T>() : nullptr;
    if (!target) return false;
    (static_cast<Owner&>(c).*set)(target);
    return true;
  };
}

// A weak reference field: the object at the path (T = GameObject) or its component T.
template <class Owner, class T>
Setter PathTo(kiln::Weak<T> Owner::*member) {
  return [member](kiln::Component& c, const FieldValue& v) {
    if (v.kind != FieldValue::Kind::String) return false;
    kiln::Transform* t = Resolve(c.transform(), v.text);
    if (!t) return false;
    T* target;
    // A GameObject is not a component of itself, so it is taken directly; if constexpr keeps
    // GetComponent from being instantiated for it.
    if constexpr (std::is_same_v<T, kiln::GameObject>)
      target = t->gameObject();
    else
      target = t->gameObject()->template GetComponent<T>();
    if (!target) return false;
    static_cast<Owner&>(c).*member = target;
    return true;
  };
}

// V is stripped of const and reference to get a local that ReadField can fill. A refused value
// leaves the component unchanged.
template <class Owner, class V>
Setter Call(void (Owner::*set)(V)) {
  return [set](kiln::Component& c, const FieldValue& v) {
    std::remove_cvref_t<V> value{};
    if (!kiln::ReadField(v, value)) return false;
    (static_cast<Owner&>(c).*set)(value);
    return true;
  };
}

// Accepts the type by name or by its position in the table: "Elastic" and 1 both select Elastic,
// while 1.5 or 3 match nothing and return false.
bool ReadMovementType(kiln::Component& c, const FieldValue& v) {
  using M = kiln::ScrollRect::MovementType;
  // The order of the rows is part of the data format, since numeric fields are compared with the
  // row index and not with the enum's own value.
  static constexpr std::pair<const char*, M> kNames[] = {
      {"Unrestricted", M::Unrestricted}, {"Elastic", M::Elastic}, {"Clamped", M::Clamped}};
  for (int i = 0; const auto& [name, type] : kNames) {
    if ((v.kind == FieldValue::Kind::String && v.text == name) ||
        (v.kind == FieldValue::Kind::Number && v.number == i)) {
      static_cast<kiln::ScrollRect&>(c).movementType = type;
      return true;
    }
    ++i;
  }
  return false;
}

// options: ["text", …] or [{"text": "…"}, …]
bool ReadOptions(kiln::Component& c, const FieldValue& v) {
  if (v.kind != FieldValue::Kind::Array) return false;
  // Options are gathered here and handed over only after the whole array has been read, so one bad
  // item refuses the field and leaves the dropdown's present options in place. An empty array is
  // valid and sets an empty list.
  std::vector<kiln::Dropdown::OptionData> options;
  for (const FieldValue& item : v.items) {
    kiln::Dropdown::OptionData data;
    // A plain item is its own text; an object without a "text" member yields null and fails the
    // check below.
    const FieldValue* text = item.kind == FieldValue::Kind::Object ? item.Member("text") : &item;
    if (!text || !kiln::ReadField(*text, data.text)) return false;
    options.push_back(std::move(data));
  }
  static_cast<kiln::Dropdown&>(c).SetOptions(std::move(options));
  return true;
}

// D must be kiln::Dropdown or derive from it, because the setters and ReadOptions cast the
// component to kiln::Dropdown unchecked. That is how both dropdown types share one field list.
template <class D>
void RegisterDropdown(kiln::ComponentRegistry& registry, const char* name) {
  registry.Register<D>(name)
      .Field("template", PathTo(&kiln::Dropdown::SetTemplate))
      .Field("captionText", PathTo(&kiln::Dropdown::SetCaptionText))
      .Field("captionImage", PathTo(&kiln::Dropdown::SetCaptionImage))
      .Field("itemText", PathTo(&kiln::Dropdown::SetItemText))
      .Field("itemImage", PathTo(&kiln::Dropdown::SetItemImage))
      .Field("options", ReadOptions)
      .Field("value", Call(&kiln::Dropdown::SetValueWithoutNotify))
      .Field("interactable", Call(&kiln::Dropdown::SetInteractable));
}

}  // namespace

void RegisterUiWidgetComponents(kiln::ComponentRegistry& registry) {
  registry.Register<kiln::Toggle>("Toggle")
      .Field("isOn", Call(&kiln::Toggle::SetIsOnWithoutNotify))
      .Field("interactable", Call(&kiln::Toggle::SetInteractable))
      .Field("graphic", PathTo(&kiln::Toggle::SetGraphic))
      .Field("group", PathTo(&kiln::Toggle::SetGroup));
  registry.Register<kiln::ToggleGroup>("ToggleGroup")
      .Field("allowSwitchOff", Call(&kiln::ToggleGroup::SetAllowSwitchOff));
  registry.Register<kiln::Mask>("Mask").Field("showMaskGraphic",
                                              Call(&kiln::Mask::SetShowMaskGraphic));
  // References go through setter functions, plain settings straight to the public members, and
  // movementType through its own reader because it takes names as well as numbers.
  registry.Register<kiln::ScrollRect>("ScrollRect")
      .Field("content", PathTo(&kiln::ScrollRect::SetContent))
      .Field("viewport", PathTo(&kiln::ScrollRect::SetViewport))
      .Field("horizontal", &kiln::ScrollRect::horizontal)
      .Field("vertical", &kiln::ScrollRect::vertical)
      .Field("movementType", ReadMovementType)
      .Field("elasticity", &kiln::ScrollRect::elasticity)
      .Field("inertia", &kiln::ScrollRect::inertia)
      .Field("decelerationRate", &kiln::ScrollRect::decelerationRate)
      .Field("scrollSensitivity", &kiln::ScrollRect::scrollSensitivity);
  RegisterDropdown<kiln::Dropdown>(registry, "Dropdown");
  RegisterDropdown<DropDownEx>(registry, "DropDownEx");
  registry.Register<ChatLinkListener>("ChatLinkListener")
      .Field("Scroll", PathTo(&ChatLinkListener::Scroll))
      .Field("cell", PathTo(&ChatLinkListener::cell))
      .Field("isDown", &ChatLinkListener::isDown);
}

}  // namespace hearth
