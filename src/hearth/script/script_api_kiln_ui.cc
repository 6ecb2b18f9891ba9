// The engine's UI types under `kiln`: the value types their members take (Vector2, Vector3,
// Color), RectTransform, Graphic, Image, RawImage, Text, Button (with its click event) and
// Canvas, the event system and its event data (by value). Pictures, textures and fonts are
// read-only here: the components keep them through owning handles that a script's asset object does
// not carry.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "kiln/core/log.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using kiln::Color;
using kiln::Vector2;
using kiln::Vector3;
using kiln::lua::FunctionRef;

// What scripts get for `button.onClick`: a view of the button's event, valid while the button
// lives.
struct ButtonClickedEvent {
  // Weak, so holding button.onClick in a Lua variable does not keep the button alive.
  kiln::Weak<kiln::Button> button;

  // Each operation on the event goes through here, so a destroyed button raises an error and its
  // memory is not touched. The reference is meant for the current call only.
  kiln::Button& get() const {
    kiln::Button* b = button.get();
    if (!b) throw std::runtime_error("attempt to use a destroyed 'Button'");
    return *b;
  }
};

// One Lua listener of a click event. The event's slot is keyed to the token and owns it (the
// listener closure holds the only strong reference), so dropping the slot releases the Lua
// function; the token is also the key RemoveListener finds the slot by.
struct ScriptClick final : kiln::Object {
  explicit ScriptClick(FunctionRef f) : fn(std::move(f)) {}
  FunctionRef fn;
};

// The script listeners of every button, so RemoveListener(f) can find f's slots. Entries go
// once their button or their token is gone.
struct ScriptClickState {
  // One record per AddListener call. The button narrows the search to one event, and the token
  // leads to the Lua function to compare.
  struct Entry {
    kiln::Weak<kiln::Button> button;
    // Weak, so that this record does not prolong the life of a function whose slot has been
    // dropped.
    std::weak_ptr<ScriptClick> token;
  };
  std::vector<Entry> entries;

  // Runs when a listener is added and both before and after a removal. RemoveAllListeners does not
  // call it, so the entries it makes stale wait for the next of those calls.
  void Sweep() {
    std::erase_if(entries, [](const Entry& e) { return !e.button || e.token.expired(); });
  }
};

// Each call makes its own token, so adding one function twice means two calls per click. The
// listeners are kept apart by token, not by function.
void AddClickListener(kiln::Button& button, FunctionRef fn) {
  auto token = std::make_shared<ScriptClick>(std::move(fn));
  auto& state = Runtime::Current().State<ScriptClickState>();
  state.Sweep();
  // Recorded before the slot exists; the local token keeps the weak reference valid until the
  // closure below takes its own copy.
  state.entries.push_back({&button, token});
  // The event is given the token as key and the closure as owner. Once this function returns, the
  // closure's copy is what keeps the Lua function reachable.
  button.onClick.AddListener(*token, [token] {
    // Logs a failing script listener and returns normally, so the error does not leave through the
    // button's Invoke. Only ScriptError is handled this way.
    try {
      (void)token->fn.Call();
    } catch (const kiln::lua::ScriptError& e) {
      Runtime::Current().log().Error("onClick error : " + e.message() + "\n" + e.traceback());
    }
  });
}

// Finds the slots by comparing Lua functions, so a script must pass the same function it added; a
// new closure with the same body is a different function. A function added twice is removed twice.
void RemoveClickListener(kiln::Button& button, const FunctionRef& fn) {
  auto& state = Runtime::Current().State<ScriptClickState>();
  state.Sweep();
  // Holds the tokens strongly while their slots are dropped. Otherwise removing a slot could
  // destroy the token that RemoveListeners is still using as its key.
  std::vector<std::shared_ptr<ScriptClick>> matches;
  for (const auto& e : state.entries)
    if (auto token = e.token.lock(); token && e.button.get() == &button && token->fn.Same(fn))
      matches.push_back(std::move(token));
  for (const auto& token : matches) button.onClick.RemoveListeners(*token);
  // Lets go of the last references held here, so the Sweep that follows sees the tokens as expired
  // and drops their entries at once.
  matches.clear();
  state.Sweep();
}

// Plain values with no link to a component. ValueEquality makes two separate objects with equal
// contents compare as equal in Lua.
void RegisterValues(kiln::lua::Namespace& ns) {
  ns.Class<Vector2>("Vector2")
      .Constructor([](std::optional<float> x, std::optional<float> y) {
        // Missing coordinates become 0, so Vector2(3) is (3, 0) and Vector2() is (0, 0).
        return Vector2(x.value_or(0), y.value_or(0));
      })
      .ValueEquality()
      .Field("x", &Vector2::x)
      .Field("y", &Vector2::y);
  ns.Class<Vector3>("Vector3")
      .Constructor([](std::optional<float> x, std::optional<float> y, std::optional<float> z) {
        // Follows the same rule, so Vector3(1, 2) is (1, 2, 0).
        return Vector3(x.value_or(0), y.value_or(0), z.value_or(0));
      })
      .ValueEquality()
      .Field("x", &Vector3::x)
      .Field("y", &Vector3::y)
      .Field("z", &Vector3::z);
  // Unlike the vectors, a colour has required parts: r, g and b must be given.
  ns.Class<Color>("Color")
      .Constructor([](float r, float g, float b, std::optional<float> a) {
        // Alpha defaults to 1 and not 0, so Color(1, 0, 0) is Color(1, 0, 0, 1).
        return Color(r, g, b, a.value_or(1));
      })
      .ValueEquality()
      .Field("r", &Color::r)
      .Field("g", &Color::g)
      .Field("b", &Color::b)
      .Field("a", &Color::a);
}

// Its base is Transform, so scripts can also use parent, childCount, GetChild and SetParent on it.
void RegisterRectTransform(kiln::lua::Namespace& ns) {
  using kiln::RectTransform;
  ns.Class<RectTransform>("RectTransform")
      .Base<kiln::Transform>()
      .Property("anchoredPosition", &RectTransform::anchoredPosition,
                &RectTransform::SetAnchoredPosition)
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
      .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
      .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
      .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
      // Bottom-left, top-left, top-right, bottom-right, as a sequence of four Vector3.
      .Method("GetWorldCorners", [](const RectTransform& t) {
        // The fixed-size array is copied into a vector, the form bound as a Lua sequence. Element
        // 0 here is element 1 in Lua, and changing the returned corners does not move the
        // rectangle.
        const std::array<Vector3, 4> corners = t.GetWorldCorners();
        return std::vector<Vector3>(corners.begin(), corners.end());
      });
}

// Graphic comes first because Image, RawImage and Text name it as their base. That relation is
// also what lets GetComponent("Graphic") find one of them.
void RegisterGraphics(kiln::lua::Namespace& ns) {
  ns.Class<kiln::Graphic>("Graphic")
      .Base<kiln::Component>()
      .Property("color", &kiln::Graphic::color, &kiln::Graphic::SetColor)
      .Property("raycastTarget", &kiln::Graphic::raycastTarget, &kiln::Graphic::SetRaycastTarget)
      .ReadOnlyProperty("rectTransform", &kiln::Graphic::rectTransform);
  // The sprite is read through its handle as a bare pointer and has no setter; the remaining
  // properties can be written.
  ns.Class<kiln::Image>("Image")
      .Base<kiln::Graphic>()
      .ReadOnlyProperty("sprite", [](const kiln::Image& i) { return i.sprite().get(); })
      .Property("type", &kiln::Image::type, &kiln::Image::SetType)
      .Property("fillAmount", &kiln::Image::fillAmount, &kiln::Image::SetFillAmount)
      .Property("preserveAspect", &kiln::Image::preserveAspect, &kiln::Image::SetPreserveAspect)
      .Method("SetNativeSize", &kiln::Image::SetNativeSize);
  // Same pattern as Image, with a texture in place of the sprite.
  ns.Class<kiln::RawImage>("RawImage")
      .Base<kiln::Graphic>()
      .ReadOnlyProperty("texture", [](const kiln::RawImage& i) { return i.texture().get(); })
      .Method("SetNativeSize", &kiln::RawImage::SetNativeSize);
  // The text setter takes its own string and moves it into the component. The preferred sizes have
  // no setters; scripts can only read them.
  ns.Class<kiln::Text>("Text")
      .Base<kiln::Graphic>()
      .Property(
          "text", [](const kiln::Text& t) { return t.text(); },
          [](kiln::Text& t, std::string text) { t.SetText(std::move(text)); })
      .Property("fontSize", &kiln::Text::fontSize, &kiln::Text::SetFontSize)
      .Property("lineSpacing", &kiln::Text::lineSpacing, &kiln::Text::SetLineSpacing)
      .Property("alignment", &kiln::Text::alignment, &kiln::Text::SetAlignment)
      .ReadOnlyProperty("font", [](const kiln::Text& t) { return t.font().get(); })
      .ReadOnlyProperty("preferredWidth", &kiln::Text::preferredWidth)
      .ReadOnlyProperty("preferredHeight", &kiln::Text::preferredHeight);
  // The names come from the engine's tables, giving scripts named values for Image.type and,
  // below, Text.alignment.
  ns.Enum("ImageType", std::span(kiln::Image::kTypeNames));
  ns.Enum("TextAnchor", std::span(kiln::kTextAnchorNames));
}

// The event methods call e.get() anew each time, so a stored onClick starts raising errors as soon
// as its button is destroyed.
void RegisterButton(kiln::lua::Namespace& ns) {
  // RemoveAllListeners clears the button's event itself, so it is not limited to listeners that
  // scripts have added.
  ns.Class<ButtonClickedEvent>("ButtonClickedEvent")
      .Method("AddListener",
              [](const ButtonClickedEvent& e, FunctionRef fn) { AddClickListener(e.get(), fn); })
      .Method("RemoveListener", [](const ButtonClickedEvent& e,
                                   const FunctionRef& fn) { RemoveClickListener(e.get(), fn); })
      .Method("RemoveAllListeners",
              [](const ButtonClickedEvent& e) { e.get().onClick.RemoveAllListeners(); })
      .Method("Invoke", [](const ButtonClickedEvent& e) { e.get().onClick.Invoke(); });
  // Reading onClick creates a new view each time. This does no harm to RemoveListener, which
  // compares the button and the function and not the view.
  ns.Class<kiln::Button>("Button")
      .Base<kiln::Component>()
      .Property("interactable", &kiln::Button::interactable, &kiln::Button::SetInteractable)
      .ReadOnlyProperty("onClick", [](kiln::Button& b) { return ButtonClickedEvent{&b}; });
}

// Scripts can set the sorting order and its override; isRootCanvas, rootCanvas and renderOrder are
// results they can only read.
void RegisterCanvas(kiln::lua::Namespace& ns) {
  ns.Class<kiln::Canvas>("Canvas")
      .Base<kiln::Component>()
      .Property("sortingOrder", &kiln::Canvas::sortingOrder, &kiln::Canvas::SetSortingOrder)
      .Property("overrideSorting", &kiln::Canvas::overrideSorting,
                &kiln::Canvas::SetOverrideSorting)
      .ReadOnlyProperty("isRootCanvas", &kiln::Canvas::isRootCanvas)
      .ReadOnlyProperty("rootCanvas", &kiln::Canvas::rootCanvas)
      .ReadOnlyProperty("renderOrder", &kiln::Canvas::renderOrder);
}

// Registers the event system and three event data classes. Scripts can build event data
// themselves, with the current event system as the default.
void RegisterEvents(kiln::lua::Namespace& ns) {
  using kiln::AxisEventData;
  using kiln::BaseEventData;
  using kiln::EventSystem;
  using kiln::PointerEventData;
  ns.Class<EventSystem>("EventSystem")
      .Base<kiln::Component>()
      .StaticReadOnlyProperty("current",
                              [] {
                                // With no engine running this yields null, where the Time or
                                // Application members would throw, so a script can test
                                // EventSystem.current before using it.
                                kiln::Engine* e = Runtime::Current().engine();
                                return e ? EventSystem::current(*e) : nullptr;
                              })
      .ReadOnlyProperty("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
      .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold,
                &EventSystem::SetPixelDragThreshold)
      .Method("SetSelectedGameObject",
              [](EventSystem& s, kiln::GameObject* go) { s.SetSelectedGameObject(go); })
      .Method("IsPointerOverGameObject", [](const EventSystem& s, std::optional<int> id) {
        // An omitted id is passed on as -1.
        return s.IsPointerOverGameObject(id.value_or(-1));
      });
  // Supplies the default for the constructors below, which copy this lambda. value_or evaluates
  // its argument first, so the lookup runs even when a system was given; it therefore has to cope
  // with there being no engine.
  auto system = [] {
    kiln::Engine* e = Runtime::Current().engine();
    return e ? EventSystem::current(*e) : nullptr;
  };
  // Exposes what the event has selected and whether it is used as read-only. Use is the one method
  // scripts have for changing the event.
  ns.Class<BaseEventData>("BaseEventData")
      .Constructor(
          [system](std::optional<EventSystem*> s) { return BaseEventData(s.value_or(system())); })
      .ReadOnlyProperty("selectedObject", &BaseEventData::selectedObject)
      .ReadOnlyProperty("used", &BaseEventData::used)
      .Method("Use", &BaseEventData::Use);
  // No base is declared here, so selectedObject is bound again through the BaseEventData member.
  ns.Class<AxisEventData>("AxisEventData")
      .Constructor(
          [system](std::optional<EventSystem*> s) { return AxisEventData(s.value_or(system())); })
      .ReadOnlyProperty("selectedObject", &BaseEventData::selectedObject)
      .Field("moveVector", &AxisEventData::moveVector)
      .Property(
          "moveDir", [](const AxisEventData& d) { return static_cast<int>(d.moveDir); },
          [](AxisEventData& d, int dir) {
            // Numbers outside 0 to 3 become None and are never cast to the enum: 2 is stored as
            // MoveDirection(2), while -1 and 4 both store None. Reading moveDir back can therefore
            // give a different number from the one written.
            d.moveDir = dir >= 0 && dir <= 3 ? kiln::MoveDirection(dir) : kiln::MoveDirection::None;
          });
  // Makes a getter for one weak object member, so the four properties below share the same code.
  // The weak reference is resolved on each read, and an object that has since been destroyed reads
  // as null.
  auto object = [](kiln::Weak<kiln::GameObject> PointerEventData::*member) {
    return [member](const PointerEventData& d) { return (d.*member).get(); };
  };
  // The plain members are bound as fields, so a script can fill in an event it has constructed.
  // The button and the object references are read-only.
  ns.Class<PointerEventData>("PointerEventData")
      .Constructor([system](std::optional<EventSystem*> s) {
        return PointerEventData(s.value_or(system()));
      })
      .ReadOnlyProperty("selectedObject", &BaseEventData::selectedObject)
      .Field("position", &PointerEventData::position)
      .Field("delta", &PointerEventData::delta)
      .Field("pressPosition", &PointerEventData::pressPosition)
      .Field("pointerId", &PointerEventData::pointerId)
      .Field("clickCount", &PointerEventData::clickCount)
      .Field("clickTime", &PointerEventData::clickTime)
      .Field("eligibleForClick", &PointerEventData::eligibleForClick)
      .Field("dragging", &PointerEventData::dragging)
      .Field("useDragThreshold", &PointerEventData::useDragThreshold)
      .ReadOnlyProperty("button",
                        [](const PointerEventData& d) { return static_cast<int>(d.button); })
      .ReadOnlyProperty("pointerEnter", object(&PointerEventData::pointerEnter))
      .ReadOnlyProperty("pointerPress", object(&PointerEventData::pointerPress))
      .ReadOnlyProperty("rawPointerPress", object(&PointerEventData::rawPointerPress))
      .ReadOnlyProperty("pointerDrag", object(&PointerEventData::pointerDrag));
}

}  // namespace

// Values come first, since later classes use them in their properties. RectTransform, Graphic,
// Button, Canvas and EventSystem build on Transform or Component, which RegisterEngineApi
// registers in the same namespace.
void RegisterEngineUiApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("kiln");
  RegisterValues(ns);
  RegisterRectTransform(ns);
  RegisterGraphics(ns);
  RegisterButton(ns);
  RegisterCanvas(ns);
  RegisterEvents(ns);
}

}  // namespace hearth
