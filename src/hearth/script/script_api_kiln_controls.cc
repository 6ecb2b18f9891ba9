// The engine's value controls under `kiln`: Slider and InputField with their value events
// (listeners written in Lua get the new value), and CanvasScaler.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "kiln/core/log.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using kiln::lua::FunctionRef;

// What scripts get for `slider.onValueChanged` and the like: a view of one event of a
// component, valid while the component lives.
template <class C, class T>
struct ValueEventView {
  // Weak, so a script that stores the event in a variable does not keep the component alive.
  kiln::Weak<C> owner;
  // A pointer to member and not to the event itself: the address is worked out only after the
  // owner is known to be alive. It also lets one view type serve several events of a class, such
  // as onValueChanged and onEndEdit.
  kiln::ValueEvent<T> C::*event;
  // Used for the error text only. It is not copied, so it must point to a string that outlives the
  // view; the callers here pass literals.
  const char* className;

  // Checks the owner on each use and throws once it is gone, for example "attempt to use a
  // destroyed 'Slider'". Do not store the returned reference, since it is good only while the
  // component lives.
  kiln::ValueEvent<T>& get() const {
    C* c = owner.get();
    if (!c) throw std::runtime_error(std::string("attempt to use a destroyed '") + className + "'");
    return c->*event;
  }
};

// One Lua listener; the event's slot is keyed to the token and holds the only strong
// reference to it, so dropping the slot releases the Lua function.
struct ScriptValueListener final : kiln::Object {
  explicit ScriptValueListener(FunctionRef f) : fn(std::move(f)) {}
  FunctionRef fn;
};

// The script listeners of every value event, so RemoveListener(f) finds f's slots. Entries go
// once their component or their token is gone.
struct ScriptValueListenerState {
  // One record per AddListener call, so a function added twice has two.
  struct Entry {
    // Lets Sweep drop the record once the component dies. Without that, a later component placed
    // at the same address could match the stale event pointer.
    kiln::Weak<kiln::Component> owner;
    // Identifies the event by address; it is compared, never dereferenced.
    const void* event;
    // Weak on purpose: a strong reference here would keep the Lua function alive after its slot
    // was dropped.
    std::weak_ptr<ScriptValueListener> token;
  };
  std::vector<Entry> entries;

  // Nothing calls this when a component dies or RemoveAllListeners runs, so stale entries stay
  // until the next listener is added or removed.
  void Sweep() {
    std::erase_if(entries, [](const Entry& e) { return !e.owner || e.token.expired(); });
  }
};

// Adding the same function again creates a second token and a second slot, so it is called twice
// per event until it is removed.
template <class C, class T>
void AddValueListener(const ValueEventView<C, T>& view, FunctionRef fn, const char* what) {
  // Resolved first, so a destroyed component throws before a token or a record has been made.
  kiln::ValueEvent<T>& event = view.get();
  auto token = std::make_shared<ScriptValueListener>(std::move(fn));
  auto& state = Runtime::Current().State<ScriptValueListenerState>();
  state.Sweep();
  state.entries.push_back({kiln::Weak<kiln::Component>(view.owner.get()), &event, token});
  // Capturing the token by value is what keeps it alive after this function returns. The pointer
  // `what` is captured uncopied and must last as long as the slot.
  event.AddListener(*token, [token, what](const T& value) {
    // A script error is logged and stops here, so it does not travel out through the event to the
    // code that raised it. Other kinds of exception are not caught.
    try {
      (void)token->fn.Call({kiln::lua::Value(value)});
    } catch (const kiln::lua::ScriptError& e) {
      // Gives, for example, "onValueChanged error : " and the message, with the traceback on the
      // next line.
      Runtime::Current().log().Error(std::string(what) + " error : " + e.message() + "\n" +
                                     e.traceback());
    }
  });
}

// Removes every slot on this event whose Lua function is the same as fn. If none match, nothing is
// removed.
template <class C, class T>
void RemoveValueListener(const ValueEventView<C, T>& view, const FunctionRef& fn) {
  kiln::ValueEvent<T>& event = view.get();
  auto& state = Runtime::Current().State<ScriptValueListenerState>();
  state.Sweep();
  // Strong references are gathered first and the slots removed afterwards. This keeps each token
  // valid while RemoveListeners uses it, and the entry list is not being walked while Lua
  // functions are released.
  std::vector<std::shared_ptr<ScriptValueListener>> matches;
  for (const auto& e : state.entries)
    if (auto token = e.token.lock(); token && e.event == &event && token->fn.Same(fn))
      matches.push_back(std::move(token));
  for (const auto& token : matches) event.RemoveListeners(*token);
  // Must come before the last Sweep: while these references exist the tokens have not expired, and
  // their entries would be kept.
  matches.clear();
  state.Sweep();
}

// Registers the Lua class for one pair of component and value type. `name` is the class name, and
// `what` is the prefix for logged listener errors. Invoke calls the listeners with the given value
// and does not touch the component's own value.
template <class C, class T>
void RegisterValueEvent(kiln::lua::Namespace& ns, const char* name, const char* what) {
  using View = ValueEventView<C, T>;
  ns.Class<View>(name)
      .Method("AddListener",
              [what](const View& v, FunctionRef fn) { AddValueListener(v, std::move(fn), what); })
      .Method("RemoveListener",
              [](const View& v, const FunctionRef& fn) { RemoveValueListener(v, fn); })
      .Method("RemoveAllListeners", [](const View& v) { v.get().RemoveAllListeners(); })
      .Method("Invoke", [](const View& v, T value) { v.get().Invoke(value); });
}

// Registers the event class first, then the Slider whose property returns it.
void RegisterSlider(kiln::lua::Namespace& ns) {
  using kiln::Slider;
  using Event = ValueEventView<Slider, float>;
  RegisterValueEvent<Slider, float>(ns, "SliderEvent", "onValueChanged");
  ns.Class<Slider>("Slider")
      .Base<kiln::Component>()
      .Property("value", &Slider::value, &Slider::SetValue)
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
      .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
      .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
      .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
      .Property("direction", &Slider::direction, &Slider::SetDirection)
      .Property("interactable", &Slider::interactable, &Slider::SetInteractable)
      .Property("fillRect", &Slider::fillRect, &Slider::SetFillRect)
      .Property("handleRect", &Slider::handleRect, &Slider::SetHandleRect)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
      .ReadOnlyProperty("onValueChanged", [](Slider& s) {
        // Builds a new view on each read. Listeners are stored in the component's event, so one
        // added through one view can be removed through another.
        return Event{&s, &Slider::onValueChanged, "Slider"};
      });
  // Takes the names from the engine's own table, so Lua offers the same names as Slider does.
  ns.Enum("SliderDirection", std::span(Slider::kDirectionNames));
}

void RegisterInputField(kiln::lua::Namespace& ns) {
  using kiln::InputField;
  using Event = ValueEventView<InputField, std::string>;
  // onValueChanged and onEndEdit share this class, so an error in a listener of either is logged
  // with the prefix "InputField".
  RegisterValueEvent<InputField, std::string>(ns, "InputFieldEvent", "InputField");
  ns.Class<InputField>("InputField")
      .Base<kiln::Component>()
      .Property(
          "text", [](const InputField& f) { return f.text(); },
          [](InputField& f, std::string text) { f.SetText(text); })
      .Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
      .Property("contentType", &InputField::contentType, &InputField::SetContentType)
      .Property("interactable", &InputField::interactable, &InputField::SetInteractable)
      .Property("caretPosition", &InputField::caretPosition, &InputField::SetCaretPosition)
      .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition,
                &InputField::SetSelectionAnchorPosition)
      .Property("textComponent", &InputField::textComponent, &InputField::SetTextComponent)
      .Property("placeholder", &InputField::placeholder, &InputField::SetPlaceholder)
      .ReadOnlyProperty("isFocused", &InputField::isFocused)
      .ReadOnlyProperty("selectedText", &InputField::selectedText)
      .Method("SetTextWithoutNotify",
              [](InputField& f, std::string text) { f.SetTextWithoutNotify(text); })
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Method("DeactivateInputField", &InputField::DeactivateInputField)
      .ReadOnlyProperty("onValueChanged",
                        [](InputField& f) {
                          // The member pointer is all that sets this view apart from the onEndEdit
                          // one below.
                          return Event{&f, &InputField::onValueChanged, "InputField"};
                        })
      .ReadOnlyProperty("onEndEdit", [](InputField& f) {
        return Event{&f, &InputField::onEndEdit, "InputField"};
      });
  ns.Enum("InputFieldContentType", std::span(InputField::kContentTypeNames));
}

// Has no events, so its properties bind straight to getters and setters; the two enums supply
// names for its mode properties.
void RegisterCanvasScaler(kiln::lua::Namespace& ns) {
  using kiln::CanvasScaler;
  ns.Class<CanvasScaler>("CanvasScaler")
      .Base<kiln::Component>()
      .Property("uiScaleMode", &CanvasScaler::uiScaleMode, &CanvasScaler::SetUiScaleMode)
      .Property("scaleFactor", &CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor)
      .Property("referenceResolution", &CanvasScaler::referenceResolution,
                &CanvasScaler::SetReferenceResolution)
      .Property("screenMatchMode", &CanvasScaler::screenMatchMode,
                &CanvasScaler::SetScreenMatchMode)
      .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight,
                &CanvasScaler::SetMatchWidthOrHeight);
  ns.Enum("CanvasScaleMode", std::span(CanvasScaler::kScaleModeNames));
  ns.Enum("ScreenMatchMode", std::span(CanvasScaler::kScreenMatchModeNames));
}

}  // namespace

// Adds to the same `kiln` namespace as the core classes. Slider, InputField and CanvasScaler name
// Component as their base, which RegisterEngineApi registers.
void RegisterEngineControlsApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("kiln");
  RegisterSlider(ns);
  RegisterInputField(ns);
  RegisterCanvasScaler(ns);
}

}  // namespace hearth
