// The engine's widgets under `kiln` — Toggle, ToggleGroup, ScrollRect, Mask, Dropdown (with
// its OptionData) and the value events they send — and DropDownEx under `hearth`. A script's
// onValueChanged listener gets the new value (a boolean, a Vector2 or an index); its errors are
// logged and the dispatch goes on.

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "hearth/ui/drop_down_ex.h"
#include "kiln/core/engine.h"
#include "kiln/core/log.h"
#include "kiln/lua/function.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using kiln::lua::FunctionRef;

// One Lua listener; the event's slot is keyed to it and owns it, as for button clicks.
struct ScriptValueListener final : kiln::Object {
  explicit ScriptValueListener(FunctionRef f) : fn(std::move(f)) {}
  FunctionRef fn;
};

// The script listeners of every value event, so RemoveListener(f) finds f's slots.
struct ScriptValueListeners {
  // Stands for one AddListener call. Adding the same function twice makes two entries with two
  // tokens, so one RemoveListener(f) has two slots to take out.
  struct Entry {
    // Weak, because the list lives in the runtime's state and must not rely on the component being
    // there; once it reads null, Sweep drops the entry.
    kiln::Weak<kiln::Component> owner;
    // The address serves as an identity and is compared, never dereferenced. It is a void pointer
    // because events with bool, Vector2 and int values share this one list.
    const void* event = nullptr;
    // The strong reference sits in the closure held by the event's slot. When the slot goes, the
    // token expires, and that is how this list learns of it.
    std::weak_ptr<ScriptValueListener> token;
  };
  std::vector<Entry> entries;
  // Runs when scripts add or remove a listener, not when a component dies, so stale entries may
  // stay until the next such call. RemoveListener relies on it before comparing addresses: a new
  // component could occupy the memory of a destroyed one and have its event at the same address.
  void Sweep() {
    std::erase_if(entries, [](const Entry& e) { return !e.owner || e.token.expired(); });
  }
};

// What scripts get for `x.onValueChanged`: a view of the component's event, valid while the
// component lives.
template <class Owner, class T>
struct ValueEventView {
  kiln::Weak<Owner> owner;
  // Tells which event of the owner is meant, so the view stores no pointer into the component
  // itself.
  kiln::ValueEvent<T> Owner::*member;

  // Looks the owner up afresh on each use. A script may keep the view in a variable past the
  // component's end, and then gets this error instead of a dangling reference.
  kiln::ValueEvent<T>& get() const {
    Owner* o = owner.get();
    if (!o) throw std::runtime_error("attempt to use a destroyed component's onValueChanged");
    return o->*member;
  }

  // Makes a token for this call, notes it in the runtime's list, then adds a slot keyed to the
  // token. The two records must stay paired: a slot without an entry could not be found by
  // RemoveListener.
  void AddListener(FunctionRef fn) const {
    auto token = std::make_shared<ScriptValueListener>(std::move(fn));
    auto& state = Runtime::Current().State<ScriptValueListeners>();
    state.Sweep();
    // get() throws for a destroyed component while the arguments are still being built, so no
    // entry is left behind in that case.
    state.entries.push_back({owner.get(), &get(), token});
    get().AddListener(*token, [token](const T& value) {
      try {
        // The value is passed to Lua as T, so a Toggle's listener gets a boolean and a Dropdown's
        // an integer index. Just ScriptError is caught here; other exceptions pass on to whoever
        // raised the event.
        kiln::lua::Function<void(T)>(token->fn)(value);
      } catch (const kiln::lua::ScriptError& e) {
        Runtime::Current().log().Error("onValueChanged error : " + e.message() + "\n" +
                                       e.traceback());
      }
    });
  }

  // Finds the slots by comparing Lua functions with Same, so the script must pass the function it
  // added; a new closure with the same body is a different function. No match means nothing is
  // removed.
  void RemoveListener(const FunctionRef& fn) const {
    auto& state = Runtime::Current().State<ScriptValueListeners>();
    state.Sweep();
    // Matches are gathered first and removed afterwards, so the entry list is not being walked
    // while slots are destroyed. The strong pointers also keep the tokens alive while they serve
    // as keys for RemoveListeners.
    std::vector<std::shared_ptr<ScriptValueListener>> matches;
    for (const auto& e : state.entries)
      if (auto token = e.token.lock(); token && e.event == &get() && token->fn.Same(fn))
        matches.push_back(std::move(token));
    for (const auto& token : matches) get().RemoveListeners(*token);
    // Drops the last references held here, so that the Sweep below sees the tokens as expired.
    // With f added twice, both entries go now; without this line they would wait for a later
    // Sweep.
    matches.clear();
    state.Sweep();
  }
};

template <class View>
void RegisterEventView(kiln::lua::Namespace& ns, const char* name) {
  using T = decltype(std::declval<View>().get());
  // RemoveAllListeners goes straight to the event and leaves the entry list alone; the tokens
  // expire with their slots, and the next add or remove sweeps the entries out.
  ns.Class<View>(name)
      .Method("AddListener", [](const View& v, FunctionRef fn) { v.AddListener(std::move(fn)); })
      .Method("RemoveListener", [](const View& v, const FunctionRef& fn) { v.RemoveListener(fn); })
      .Method("RemoveAllListeners", [](const View& v) { v.get().RemoveAllListeners(); });
  (void)sizeof(T);
}

using ToggleEvent = ValueEventView<kiln::Toggle, bool>;
using ScrollRectEvent = ValueEventView<kiln::ScrollRect, kiln::Vector2>;
using DropdownEvent = ValueEventView<kiln::Dropdown, int>;

// Scripts that make one of these components get it on a new UI object of the same name.
template <class T>
T* OnNewUiObject(const char* name) {
  // The engine can be null, so it is checked before a component is made; the error names the class
  // the script tried to construct.
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) throw std::runtime_error(std::string(name) + " needs a running engine");
  return engine->CreateGameObject<kiln::RectTransform>(name)->AddComponent<T>();
}

void RegisterToggles(kiln::lua::Namespace& ns) {
  using kiln::Toggle;
  using kiln::ToggleGroup;
  RegisterEventView<ToggleEvent>(ns, "ToggleEvent");
  ns.Class<Toggle>("Toggle")
      .Base<kiln::Component>()
      .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
      .Property("interactable", &Toggle::interactable, &Toggle::SetInteractable)
      .Property("graphic", &Toggle::graphic, &Toggle::SetGraphic)
      .Property("group", &Toggle::group, &Toggle::SetGroup)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .ReadOnlyProperty("onValueChanged", [](Toggle& t) {
        // Each read builds a new view, yet all views of one toggle lead to the same event address.
        // A listener added through one view can therefore be removed through another.
        return ToggleEvent{&t, &Toggle::onValueChanged};
      });
  ns.Class<ToggleGroup>("ToggleGroup")
      .Base<kiln::Component>()
      .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff)
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
      .Method("SetAllTogglesOff", [](ToggleGroup& g, std::optional<bool> send) {
        // Called without an argument, the toggles are switched off with true passed on; a script
        // must pass false explicitly to get the other behaviour.
        g.SetAllTogglesOff(send.value_or(true));
      });
}

void RegisterScrollRect(kiln::lua::Namespace& ns) {
  using kiln::ScrollRect;
  using M = ScrollRect::MovementType;
  // Static, so the span handed to Enum still points at live storage after this function returns.
  static constexpr std::pair<const char*, M> kMovementTypes[] = {
      {"Unrestricted", M::Unrestricted}, {"Elastic", M::Elastic}, {"Clamped", M::Clamped}};
  ns.Enum("MovementType", std::span(kMovementTypes));
  RegisterEventView<ScrollRectEvent>(ns, "ScrollRectEvent");
  // Members given as Field are read and written directly, while those given as Property go through
  // the getter and setter. Turning a Property into a Field would bypass its setter.
  ns.Class<ScrollRect>("ScrollRect")
      .Base<kiln::Component>()
      .Property("content", &ScrollRect::content, &ScrollRect::SetContent)
      .Property("viewport", &ScrollRect::viewport, &ScrollRect::SetViewport)
      .Field("horizontal", &ScrollRect::horizontal)
      .Field("vertical", &ScrollRect::vertical)
      .Field("movementType", &ScrollRect::movementType)
      .Field("elasticity", &ScrollRect::elasticity)
      .Field("inertia", &ScrollRect::inertia)
      .Field("decelerationRate", &ScrollRect::decelerationRate)
      .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
      .Property("velocity", &ScrollRect::velocity, &ScrollRect::SetVelocity)
      .Property("normalizedPosition", &ScrollRect::normalizedPosition,
                [](ScrollRect& s, kiln::Vector2 p) { s.SetNormalizedPosition(p); })
      .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                &ScrollRect::SetHorizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                &ScrollRect::SetVerticalNormalizedPosition)
      .Method("StopMovement", &ScrollRect::StopMovement)
      .ReadOnlyProperty("onValueChanged", [](ScrollRect& s) {
        return ScrollRectEvent{&s, &ScrollRect::onValueChanged};
      });
  ns.Class<kiln::Mask>("Mask")
      .Base<kiln::Component>()
      .Property("showMaskGraphic", &kiln::Mask::showMaskGraphic, &kiln::Mask::SetShowMaskGraphic)
      .ReadOnlyProperty("graphic", &kiln::Mask::graphic)
      .Method("MaskEnabled", &kiln::Mask::MaskEnabled);
}

void RegisterDropdown(kiln::lua::Namespace& ns) {
  using kiln::Dropdown;
  using Option = Dropdown::OptionData;
  ns.Class<Option>("OptionData")
      .Constructor([](std::optional<std::string> text) {
        // The text may be left out. The image starts empty, and scripts can read it but not assign
        // it, since it is registered read-only.
        return Option{text.value_or(""), {}};
      })
      .Field("text", &Option::text)
      .ReadOnlyProperty("image", [](const Option& o) { return o.image.get(); });
  RegisterEventView<DropdownEvent>(ns, "DropdownEvent");
  ns.Class<Dropdown>("Dropdown")
      .Base<kiln::Component>()
      .Property("value", &Dropdown::value, &Dropdown::SetValue)
      .Property("interactable", &Dropdown::interactable, &Dropdown::SetInteractable)
      .Property("template", &Dropdown::templateRect, &Dropdown::SetTemplate)
      .Property("captionText", &Dropdown::captionText, &Dropdown::SetCaptionText)
      .Property("captionImage", &Dropdown::captionImage, &Dropdown::SetCaptionImage)
      .Property("itemText", &Dropdown::itemText, &Dropdown::SetItemText)
      .Property("itemImage", &Dropdown::itemImage, &Dropdown::SetItemImage)
      .Property("options", &Dropdown::options, &Dropdown::SetOptions)
      .Method("AddOptions",
              [](Dropdown& d, std::vector<std::string> texts) {
                // Scripts pass plain texts here, not OptionData: {"a", "b"} becomes two options
                // without images. The texts can be moved because the vector is this call's own
                // copy.
                std::vector<Option> options;
                for (std::string& t : texts) options.push_back({std::move(t), {}});
                d.AddOptions(options);
              })
      .Method("ClearOptions", &Dropdown::ClearOptions)
      .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .Method("Show", &Dropdown::Show)
      .Method("Hide", &Dropdown::Hide)
      .ReadOnlyProperty("IsExpanded", &Dropdown::IsExpanded)
      .ReadOnlyProperty("onValueChanged", [](Dropdown& d) {
        return DropdownEvent{&d, &Dropdown::onValueChanged};
      });
}

}  // namespace

void RegisterEngineUiWidgetApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("kiln");
  RegisterToggles(ns);
  RegisterScrollRect(ns);
  RegisterDropdown(ns);
  auto game = lua.Namespace("hearth");
  // Registered after RegisterDropdown, so its base class is already known. The constructor goes
  // through OnNewUiObject, since a component needs an object to sit on.
  game.Class<DropDownEx>("DropDownEx").Base<kiln::Dropdown>().Constructor([] {
    return OnNewUiObject<DropDownEx>("DropDownEx");
  });
}

}  // namespace hearth
