// The localization and language-image API of the scripts: Localization (static), LanguageMgr
// (through its one instance, Inst) and LanguageEffect.SwitchLanguageNotice.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/script/script_api.h"
#include "hearth/ui/auto_sorting.h"
#include "hearth/ui/blur_img.h"
#include "hearth/ui/chat_link_listener.h"
#include "hearth/ui/direction.h"
#include "hearth/ui/event_trigger_listener.h"
#include "hearth/ui/font_gradient.h"
#include "hearth/ui/image_ex.h"
#include "hearth/ui/language_effect.h"
#include "hearth/ui/language_mgr.h"
#include "hearth/ui/localization.h"
#include "hearth/ui/outline_ex.h"
#include "hearth/ui/text_ex.h"
#include "hearth/ui/ui_ref.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/lua/class_registry.h"
#include "kiln/lua/core.h"
#include "kiln/ui/ui.h"

namespace kiln::lua {

// A text table crosses as a Lua table of strings; non-text entries are left out.
template <>
struct Stack<hearth::TextTable> {
  // Leaves exactly one new table on the Lua stack. It is a copy: a script that edits it does not
  // change the TextTable it came from.
  static void Push(lua_State* L, const hearth::TextTable& table) {
    // Sized for the hash part, with no array slots, because the keys are texts.
    lua_createtable(L, 0, static_cast<int>(table.size()));
    detail::Reserve(L, 3);
    for (const auto& [key, text] : table) {
      // Pushed with explicit lengths, so a text that contains zero bytes arrives whole.
      lua_pushlstring(L, key.data(), key.size());
      lua_pushlstring(L, text.data(), text.size());
      // With the key and the text on top, the table is at -3. The call pops both, so each round
      // ends with just the table on top, ready for the next pair.
      lua_rawset(L, -3);
    }
  }
  // Numbers count as text and are converted, for keys as well as values. {[1] = "a", ["1"] = "b"}
  // therefore has two entries in Lua but one here, and the one visited last wins; Lua does not
  // define which that is.
  static hearth::TextTable Get(lua_State* L, int index) {
    hearth::TextTable table;
    for (const auto& [key, value] : Stack<TableRef>::Get(L, index).Pairs())
      if ((key.IsString() || key.IsNumber()) && (value.IsString() || value.IsNumber()))
        table.insert_or_assign(key.AsString(), value.AsString());
    return table;
  }
};

// The object a UI call is about, given as the object itself or as one of its components.
struct UiTarget {
  // Filled in by the Stack specialization below, which throws for an argument that is neither an
  // object nor a component, so a function that takes a UiTarget need not check for those cases.
  kiln::GameObject* go = nullptr;
};

template <>
struct Stack<UiTarget> {
  // Accepts a userdata box and tries its class as a GameObject first, then as a Component, whose
  // object is taken. A wrong type and a destroyed object give different errors, so a script author
  // can tell the two apart.
  static UiTarget Get(lua_State* L, int index) {
    detail::Box* box = detail::ToBox(L, index);
    if (!box) detail::ThrowBad(L, index, "GameObject");
    // A box can outlive its object: the Lua value is still there but points at nothing. This has
    // to be tested before the casts below use the pointer.
    void* p = box->get();
    if (!p) throw std::runtime_error("attempt to use a destroyed '" + box->cls->name + "'");
    // CastTo follows the registered class relations and yields null when they do not lead to the
    // asked class, so null here just means that the next kind is tried.
    if (void* go = box->cls->CastTo(p, &detail::ClassOf(L, typeid(kiln::GameObject))))
      return {static_cast<kiln::GameObject*>(go)};
    if (void* c = box->cls->CastTo(p, &detail::ClassOf(L, typeid(kiln::Component))))
      return {static_cast<kiln::Component*>(c)->gameObject()};
    // Reached by a live boxed value of some other class, such as a vector or an option; it is
    // reported like a value that is no box at all.
    detail::ThrowBad(L, index, "GameObject");
  }
};

// Any engine object a script holds: an object or a component (nil: none).
struct AnyObject {
  kiln::Object* object = nullptr;
};

template <>
struct Stack<AnyObject> {
  static void Push(lua_State* L, AnyObject o) { Stack<kiln::Object*>::Push(L, o.object); }
  // Differs from UiTarget in two ways: nil or a missing argument gives a null object instead of an
  // error, and a component stays that component instead of being swapped for its game object.
  static AnyObject Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return {};
    // Does the checking for this function too. After it returns, the value is known to be a box
    // with a live object or component inside, so the box is used below without further tests.
    UiTarget t = Stack<UiTarget>::Get(L, index);
    detail::Box* box = detail::ToBox(L, index);
    // For a component, t.go holds the object it sits on, which is not what the script passed; the
    // component itself is returned. If this cast fails, the value was a game object and t.go is
    // the right answer.
    if (void* c = box->cls->CastTo(box->get(), &detail::ClassOf(L, typeid(kiln::Component))))
      return {static_cast<kiln::Component*>(c)};
    return {t.go};
  }
};

}  // namespace kiln::lua

namespace hearth {
namespace {

// The scripts' handle on LanguageMgr.Inst; every access reaches the current runtime's one.
struct LanguageMgrRef {};

// Turns one Format parameter into text. Tables, functions and userdata throw, so a mistaken
// argument shows up as an error and not as odd text on screen.
std::string ParameterText(const kiln::lua::Value& v) {
  // A nil becomes an empty text and is not skipped, so the parameters after it keep their
  // positions: "a", nil, "c" gives three texts, the middle one empty.
  if (v.IsNil()) return {};
  if (v.IsString() || v.IsNumber()) return v.AsString();
  if (v.type() == kiln::lua::Value::Type::Boolean) return v.AsBool() ? "true" : "false";
  throw std::invalid_argument("Localization.Format: parameters must be texts, numbers or booleans");
}

// Reads one field of a script table as a list of texts. A field that is missing or not a table
// gives nullopt, while an empty table gives an empty list; callers can tell "not given" from
// "given but empty".
std::optional<std::vector<std::string>> StringList(const kiln::lua::TableRef& table,
                                                   const char* field) {
  kiln::lua::Value list = table.Get(field);
  if (!list.IsTable()) return std::nullopt;
  std::vector<std::string> out;
  // Lua's length, so the items are read from 1 to n; keys outside that range are ignored.
  const std::int64_t n = list.AsTable().Length();
  for (std::int64_t i = 1; i <= n; ++i) {
    kiln::lua::Value item = list.AsTable().Get(i);
    // Other items are dropped and leave no gap: {"a", true, "b"} has n = 3 but yields two texts,
    // with "b" at index 1. The result can be shorter than the Lua list.
    if (item.IsString() || item.IsNumber()) out.push_back(item.AsString());
  }
  return out;
}

void RegisterLocalization(kiln::lua::Namespace& ns, kiln::lua::State& lua) {
  using kiln::lua::Value;
  using kiln::lua::Values;
  // Every member is static, so scripts call these with a dot on the class table. Those with a
  // lambda that just forwards keep the choice of overload on the C++ side, as with language, which
  // is both getter and setter.
  ns.Class<Localization>("Localization")
      .StaticMethod("Get", [](std::string_view key) { return Localization::Get(key); })
      .StaticMethod("GetText", [](std::string_view key) { return Localization::GetText(key); })
      .StaticMethod("Format",
                    [](std::string_view key, Values parameters) {
                      std::vector<Value> values = std::move(parameters.items);
                      // One table argument holds the parameters as a sequence.
                      if (values.size() == 1 && values[0].IsTable()) {
                        // The table reference is taken before clear() destroys the Value it comes
                        // from. With this step Format(key, {"a", 2}) equals Format(key, "a", 2). A
                        // table among several arguments is not unpacked and makes ParameterText
                        // throw.
                        const kiln::lua::TableRef table = values[0].AsTable();
                        values.clear();
                        for (std::int64_t i = 1; i <= table.Length(); ++i)
                          values.push_back(table.Get(i));
                      }
                      // All parameters are converted before Format is called, so a bad one throws
                      // before any formatting starts.
                      std::vector<std::string> texts;
                      for (const auto& v : values) texts.push_back(ParameterText(v));
                      return Localization::Format(key, texts);
                    })
      .StaticMethod("SetLanguage",
                    [](std::vector<std::string> lans) { Localization::SetLanguage(lans); })
      .StaticMethod("SetKeyLang",
                    [](std::vector<std::string> lans) { Localization::SetKeyLang(lans); })
      .StaticMethod("Set",
                    [](std::string languageName, Value table) {
                      // The argument is taken as a raw Value because two forms are allowed: a
                      // string holds the bytes of a language file, a table holds the finished
                      // dictionary.
                      if (table.IsString()) {
                        Localization::Set(languageName, table.AsString());
                      } else if (table.IsTable()) {
                        // Applies the same filter as Stack<TextTable>::Get: numbers are converted,
                        // pairs with other types are left out. A change to the rule in one place
                        // needs the same change in the other.
                        TextTable dictionary;
                        for (const auto& [k, v] : table.AsTable().Pairs())
                          if ((k.IsString() || k.IsNumber()) && (v.IsString() || v.IsNumber()))
                            dictionary.insert_or_assign(k.AsString(), v.AsString());
                        Localization::Set(languageName,
                                          std::make_shared<TextTable>(std::move(dictionary)));
                      } else {
                        // A nil ends up here as well, so Set cannot be used to clear a language by
                        // leaving the table out.
                        throw std::invalid_argument(
                            "Localization.Set: a table of texts or the bytes of a language file "
                            "expected");
                      }
                    })
      .StaticMethod("Load",
                    [](kiln::TextAsset* asset) {
                      // Load takes a reference, so a nil asset has to be turned away before it is
                      // dereferenced.
                      if (!asset) throw std::invalid_argument("Localization.Load: no asset");
                      Localization::Load(*asset);
                    })
      .StaticMethod("LoadLanguageConfig", [] { Localization::LoadLanguageConfig(); })
      .StaticMethod("TestLoadFunction",
                    [](std::string name) { return Localization::TestLoadFunction(name); })
      .StaticProperty(
          "language", [] { return Localization::language(); },
          [](std::string value) { Localization::language(value); })
      .StaticProperty(
          "loadFunction", [] { return Localization::loadFunction(); },
          [](LoadFunction fn) { Localization::loadFunction() = std::move(fn); })
      .StaticProperty(
          "localizationHasBeenSet", [] { return Localization::localizationHasBeenSet(); },
          [](bool on) { Localization::localizationHasBeenSet() = on; })
      .StaticProperty(
          "mOldDictionary", [] { return *Localization::mOldDictionary(); },
          [](TextTable table) {
            // Assigning goes through Set under the current language's name instead of writing to
            // the dictionary in place. The getter hands out a copy, so mOldDictionary["k"] = "v"
            // in a script has no effect here; the whole table must be assigned back.
            Localization::Set(Localization::language(),
                              std::make_shared<TextTable>(std::move(table)));
          })
      // The class has no instances: `instance` is the class table, so its members answer the
      // same through it.
      .StaticReadOnlyProperty("instance", [&lua] { return lua.GetPath("hearth.Localization"); });
}

void RegisterLanguageMgr(kiln::lua::Namespace& ns) {
  // LanguageMgrRef carries no data. A script may keep Inst in a variable, since each call asks
  // LanguageMgr::Inst() again instead of holding a pointer.
  ns.Class<LanguageMgrRef>("LanguageMgr")
      .StaticReadOnlyProperty("Inst", [] { return LanguageMgrRef{}; })
      .Property(
          "languageType", [](const LanguageMgrRef&) { return LanguageMgr::Inst().languageType(); },
          [](LanguageMgrRef&, int value) { LanguageMgr::Inst().languageType(value); })
      .Method("GetLanguageDir",
              [](const LanguageMgrRef&) { return LanguageMgr::Inst().GetLanguageDir(); })
      .Method("GetLanguageDirByType",
              [](const LanguageMgrRef&, int langType) {
                // Static in C++ but registered as a method, so scripts call it with a colon on
                // Inst like its neighbours; the handle is unused.
                return LanguageMgr::GetLanguageDirByType(langType);
              })
      .Method("InitLanguageImages",
              [](const LanguageMgrRef&, std::optional<kiln::lua::TableRef> imageTab) {
                // Called without a table it changes nothing; with one it loads (or drops) both.
                if (!imageTab) return LanguageMgr::Inst().InitLanguageImages();
                // The two fields are read independently. A table with "keys" but no "files" passes
                // a list and a nullopt, and texts dropped from one list do not shift the other.
                LanguageMgr::Inst().InitLanguageImages(StringList(*imageTab, "keys"),
                                                       StringList(*imageTab, "files"));
              })
      .Method("GetLanguageImages", [](const LanguageMgrRef&, std::string imageName) {
        return LanguageMgr::Inst().GetLanguageImages(imageName);
      });
}

void RegisterEventTriggerListener(kiln::lua::Namespace& ns) {
  using L = EventTriggerListener;
  using kiln::lua::UiTarget;
  using Names = std::optional<std::vector<std::string>>;
  // Turns the optional ignore list into the pointer that the C++ calls take, null when the script
  // gave none. The pointer refers into the caller's argument, so it is good for the duration of
  // that call and must not be kept.
  auto names = [](const Names& n) { return n ? &*n : nullptr; };
  // Kept in a variable because the class is filled in two steps: the handler methods further down
  // need the two adapters defined in between.
  auto cls = ns.Class<L>("EventTriggerListener");
  cls.Base<kiln::Component>()
      // A listener of its own needs an object: scripts get one on a new object.
      .Constructor([]() -> L* {
        kiln::Engine* engine = Runtime::Current().engine();
        // Checked before use, because scripts can reach this constructor while the runtime has no
        // engine.
        if (!engine) throw std::runtime_error("EventTriggerListener needs a running engine");
        return engine->CreateGameObject("EventTriggerListener")->AddComponent<L>();
      })
      .StaticMethod("Get", [](UiTarget t) { return L::Get(t.go); })
      .StaticMethod("AddClick",
                    [](UiTarget t, L::VoidDelegate call) { L::AddClick(t.go, std::move(call)); })
      .StaticMethod("RemoveClick", [](UiTarget t) { L::RemoveClick(t.go); })
      .StaticMethod("CanClickGo",
                    [names](kiln::GameObject* go, kiln::Vector2 at, Names ignore) {
                      // Takes a GameObject, not a UiTarget as Get and AddClick do, so a component
                      // is not swapped for its object here.
                      return L::CanClickGo(go, at, names(ignore));
                    })
      .StaticMethod(
          "GetClickUiNames",
          [names](kiln::Vector2 at, Names ignore) { return L::GetClickUiNames(at, names(ignore)); })
      .Method("CanClick", [names](const L& l, kiln::Vector2 at,
                                  Names ignore) { return l.CanClick(at, names(ignore)); })
      .StaticProperty(
          "TestLongTime", [] { return L::TestLongTime(); }, [](float v) { L::TestLongTime() = v; })
      .Field("onClick", &L::onClick)
      .Field("onDown", &L::onDown)
      .Field("onEnter", &L::onEnter)
      .Field("onExit", &L::onExit)
      .Field("onUp", &L::onUp)
      .Field("onSelect", &L::onSelect)
      .Field("onUpdateSelect", &L::onUpdateSelect)
      .Field("onMove", &L::onMove)
      .Field("onDrag", &L::onDrag)
      .Field("onBeginDrag", &L::onBeginDrag)
      .Field("onEndDrag", &L::onEndDrag);
  // Scripts may call the handlers with event data of their own (or none).
  auto pointer = [](void (L::*handler)(kiln::PointerEventData&)) {
    // Produces the Lua-facing function for one handler. The member pointer is captured by value,
    // as the adapter itself is gone by the time scripts make the call.
    return [handler](L& l, std::optional<kiln::PointerEventData> d) {
      // The handler wants a modifiable reference, so it gets a local copy. Fields it sets on the
      // event are lost on return and do not reach the script's own event data. Without an argument
      // it receives data built from a null pointer.
      kiln::PointerEventData data = d.value_or(kiln::PointerEventData(nullptr));
      (l.*handler)(data);
    };
  };
  // Same adapter for the handlers that take BaseEventData; the parameter type is part of the
  // member pointer's type, so the pointer version cannot accept them.
  auto base = [](void (L::*handler)(kiln::BaseEventData&)) {
    return [handler](L& l, std::optional<kiln::BaseEventData> d) {
      kiln::BaseEventData data = d.value_or(kiln::BaseEventData(nullptr));
      (l.*handler)(data);
    };
  };
  cls.Method("OnPointerClick", pointer(&L::OnPointerClick))
      .Method("OnPointerDown", pointer(&L::OnPointerDown))
      .Method("OnPointerEnter", pointer(&L::OnPointerEnter))
      .Method("OnPointerExit", pointer(&L::OnPointerExit))
      .Method("OnPointerUp", pointer(&L::OnPointerUp))
      .Method("OnDrag", pointer(&L::OnDrag))
      .Method("OnBeginDrag", pointer(&L::OnBeginDrag))
      .Method("OnEndDrag", pointer(&L::OnEndDrag))
      .Method("OnSelect", base(&L::OnSelect))
      .Method("OnUpdateSelected", base(&L::OnUpdateSelected))
      .Method("OnMove", [](L& l, std::optional<kiln::AxisEventData> d) {
        // OnMove is the one handler here with AxisEventData, so the same copy-or-default step is
        // written out instead of adding a third adapter.
        kiln::AxisEventData data = d.value_or(kiln::AxisEventData(nullptr));
        l.OnMove(data);
      });
}

// Scripts that make one of these components get it on a new object of the same name.
template <class T>
T* OnNewObject(const char* name) {
  // Shared by the constructors of the components below. The object is created without asking for a
  // RectTransform, and the script gets the component, from which it can reach the object.
  kiln::Engine* engine = Runtime::Current().engine();
  if (!engine) throw std::runtime_error(std::string(name) + " needs a running engine");
  return engine->CreateGameObject(name)->AddComponent<T>();
}

void RegisterTextEx(kiln::lua::Namespace& ns) {
  // Setting text to nil is allowed and sets an empty text. Reads and writes go through GetText and
  // SetText, whereas KeyString, IsOpenLocalize and m_characterSpacing are plain fields whose
  // assignment runs no code of TextEx; OnLocalize is there for scripts to call.
  ns.Class<TextEx>("TextEx")
      .Base<kiln::Text>()
      .Constructor([] { return OnNewObject<TextEx>("TextEx"); })
      .Property(
          "text", [](TextEx& t) { return t.GetText(); },
          [](TextEx& t, std::optional<std::string> text) { t.SetText(text.value_or("")); })
      .Field("KeyString", &TextEx::KeyString)
      .Field("IsOpenLocalize", &TextEx::IsOpenLocalize)
      .Field("m_characterSpacing", &TextEx::m_characterSpacing)
      .Method("OnLocalize", &TextEx::OnLocalize)
      .Method("SeleCtFont", &TextEx::SeleCtFont);
}

void RegisterImageEx(kiln::lua::Namespace& ns) {
  using P = std::optional<std::int32_t>;
  // The lambdas exist to supply defaults for arguments a script leaves out, as a member pointer
  // carries none. The defaults differ between methods, so they have to be checked one by one when
  // a call is changed.
  ns.Class<ImageEx>("ImageEx")
      .Base<kiln::Image>()
      .Constructor([] { return OnNewObject<ImageEx>("ImageEx"); })
      .Method("SetSprite",
              [](ImageEx& i, const std::string& name, const std::string& atlas,
                 std::optional<bool> async) { i.SetSprite(name, atlas, async.value_or(false)); })
      .Method("SetSpriteNew",
              [](ImageEx& i, const std::string& name, const std::string& atlas,
                 std::optional<bool> async, P priority) {
                // SetSpriteNew(name, atlas) runs with async false and priority 1. To set the
                // priority, a script must fill the async place too, with nil if the default will
                // do.
                i.SetSpriteNew(name, atlas, async.value_or(false), priority.value_or(1));
              })
      .Method("SetTexture", [](ImageEx& i, const std::string& name) { i.SetTexture(name); })
      .Method("SetTextureNew",
              [](ImageEx& i, const std::string& name, std::optional<bool> async, P priority) {
                // Here async defaults to true, unlike in SetSprite and SetSpriteNew; a script that
                // needs the synchronous call must pass false.
                i.SetTextureNew(name, async.value_or(true), priority.value_or(1));
              })
      .Method("SetTextureJPG", [](ImageEx& i, const std::string& name) { i.SetTextureJPG(name); })
      .Method("SetTextureJPGNew",
              [](ImageEx& i, const std::string& name, std::optional<bool> async, P priority) {
                // Same defaults as SetTextureNew: async true, priority 1.
                i.SetTextureJPGNew(name, async.value_or(true), priority.value_or(1));
              })
      .Method("SetExternalTexture",
              [](ImageEx& i, const std::string& path) { i.SetExternalTexture(path); })
      .Method("SetNativeSize", [](ImageEx& i) { i.SetNativeSize(); })
      .Method("SetGraying",
              [](ImageEx& i, bool isGraying, std::optional<bool> isGrayChildren) {
                // Children are left out unless the script asks for them with a second argument of
                // true.
                i.SetGraying(isGraying, isGrayChildren.value_or(false));
              })
      .Method("Unload", [](ImageEx& i) { i.Unload(); });
}

void RegisterTextEffects(kiln::lua::Namespace& ns) {
  // color and width go through SetColor and SetWidth, while OutlineColor and OutlineWidth write
  // the members directly. The two pairs are not interchangeable when the setter does more than
  // store the value.
  ns.Class<OutlineEx>("OutlineEx")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<OutlineEx>("OutlineEx"); })
      .StaticMethod(
          "ClearOutlineMat",
          [](std::optional<bool> all) { OutlineEx::ClearOutlineMat(all.value_or(false)); })
      .Method("UpdateAlpha", &OutlineEx::UpdateAlpha)
      .Property("color", &OutlineEx::color, &OutlineEx::SetColor)
      .Property("width", &OutlineEx::width, &OutlineEx::SetWidth)
      .Field("OutlineColor", &OutlineEx::OutlineColor)
      .Field("OutlineWidth", &OutlineEx::OutlineWidth);
  ns.Class<FontGradient>("FontGradient")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<FontGradient>("FontGradient"); })
      .Field("topColor", &FontGradient::topColor)
      .Field("bottomColor", &FontGradient::bottomColor);
}

void RegisterSmallBehaviours(kiln::lua::Namespace& ns) {
  using kiln::lua::AnyObject;
  ns.Class<AutoSorting>("AutoSorting")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<AutoSorting>("AutoSorting"); })
      .Field("offset", &AutoSorting::offset);
  // blurObj is held weakly: assigning it does not keep the object alive, and reading it after the
  // object is destroyed gives null.
  ns.Class<BlurImg>("BlurImg")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<BlurImg>("BlurImg"); })
      .Method("ShowBlur",
              [](BlurImg& b, bool isShow, std::optional<bool> isReset) {
                b.ShowBlur(isShow, isReset.value_or(false));
              })
      .StaticProperty(
          "canShot", [] { return BlurImg::canShot(); }, [](bool on) { BlurImg::canShot() = on; })
      .Property(
          "blurObj", [](const BlurImg& b) { return b.blurObj.get(); },
          [](BlurImg& b, kiln::GameObject* go) { b.blurObj = kiln::Weak<kiln::GameObject>(go); });
  ns.Class<UIRefRoot>("UIRefRoot")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<UIRefRoot>("UIRefRoot"); })
      .Property(
          "Objects",
          [](const UIRefRoot& r) {
            // Builds a new list on each read, so changing an element of root.Objects in a script
            // leaves the component untouched; the script must assign the whole list.
            std::vector<AnyObject> out;
            // References that have become empty are copied as null objects, not skipped, so the
            // others keep their indices.
            for (const auto& o : r.Objects) out.push_back({o.get()});
            return out;
          },
          [](UIRefRoot& r, std::vector<AnyObject> objects) {
            // Assignment replaces the list instead of adding to it. The script's values have been
            // converted before this runs, so an unsuitable element throws while the old references
            // are still in place.
            r.Objects.clear();
            for (const AnyObject& o : objects) r.Objects.emplace_back(o.object);
          });
}

void RegisterListWidgets(kiln::lua::Namespace& ns) {
  // Static, so the span given to Enum below does not point at a local that ends with this
  // function.
  static constexpr std::pair<const char*, e_Direction> kDirections[] = {
      {"Horizontal", e_Direction::Horizontal}, {"Vertical", e_Direction::Vertical}};
  ns.Enum("e_Direction", std::span(kDirections));
  using C = ChatLinkListener;
  // Same adapter as for EventTriggerListener, repeated because the member pointer is tied to the
  // class that owns the handler.
  auto pointer = [](void (C::*handler)(kiln::PointerEventData&)) {
    return [handler](C& l, std::optional<kiln::PointerEventData> d) {
      // A local copy again: the handler may write to it, and a call without an argument still has
      // event data to refer to.
      kiln::PointerEventData data = d.value_or(kiln::PointerEventData(nullptr));
      (l.*handler)(data);
    };
  };
  // thisCirScrollRect is exchanged as a plain Component, so scripts may give a component of any
  // class, while Scroll takes just a ScrollRect. The getters return what the references hold at
  // that moment.
  ns.Class<C>("ChatLinkListener")
      .Base<kiln::Component>()
      .Constructor([] { return OnNewObject<C>("ChatLinkListener"); })
      .Property(
          "Scroll", [](const C& l) { return l.Scroll.get(); },
          [](C& l, kiln::ScrollRect* s) { l.Scroll = s; })
      .Property(
          "cell", [](const C& l) { return l.cell.get(); },
          [](C& l, kiln::GameObject* go) { l.cell = go; })
      .Field("isDown", &C::isDown)
      .Property(
          "thisCirScrollRect", [](const C& l) { return l.thisCirScrollRect.get(); },
          [](C& l, kiln::Component* c) { l.thisCirScrollRect = c; })
      .Method("OnPointerClick", pointer(&C::OnPointerClick))
      .Method("OnBeginDrag", pointer(&C::OnBeginDrag))
      .Method("OnDrag", pointer(&C::OnDrag))
      .Method("OnEndDrag", pointer(&C::OnEndDrag));
}

}  // namespace

// Fills the shared hearth namespace. RegisterLocalization also gets the State and its instance
// property keeps a reference to it, so the State must outlive the functions registered there.
void RegisterUiApi(kiln::lua::State& lua) {
  auto ns = lua.Namespace("hearth");
  RegisterLocalization(ns, lua);
  RegisterLanguageMgr(ns);
  // Registered without a constructor, unlike the other components here, so scripts work with
  // effects that already exist. LoadLanguageImage acts on one of them, SwitchLanguageNotice is
  // static.
  ns.Class<LanguageEffect>("LanguageEffect")
      .Base<kiln::Component>()
      .StaticMethod("SwitchLanguageNotice",
                    [](std::optional<bool> includeInactive) {
                      // Without an argument false is passed, so a script must ask for inactive
                      // objects explicitly.
                      LanguageEffect::SwitchLanguageNotice(includeInactive.value_or(false));
                    })
      .Method("LoadLanguageImage", &LanguageEffect::LoadLanguageImage);
  RegisterEventTriggerListener(ns);
  RegisterSmallBehaviours(ns);
  RegisterTextEx(ns);
  RegisterImageEx(ns);
  RegisterTextEffects(ns);
  RegisterListWidgets(ns);
}

}  // namespace hearth
