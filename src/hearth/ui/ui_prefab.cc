/*
 * Turns a parsed prefab tree into live UI objects and registers the component types such trees may
 * name. InstantiateUiPrefab works in passes: Build creates the objects and components and queues
 * their fields, then the queued fields are assigned, then objects marked inactive are switched
 * off. Each queued field goes through a setter from the registry, which returns false for a value
 * it does not take; that costs a warning and not the whole prefab. RegisterUiComponents therefore
 * has to fill the registry first, as an unknown component type is skipped with a warning.
 */
#include "hearth/ui/ui_prefab.h"

#include <utility>
#include <vector>

#include "hearth/ui/auto_sorting.h"
#include "hearth/ui/blur_img.h"
#include "hearth/ui/button_do_scale.h"
#include "hearth/ui/canvas_adapt.h"
#include "hearth/ui/click_animation.h"
#include "hearth/ui/dynamic_text_item.h"
#include "hearth/ui/event_trigger_listener.h"
#include "hearth/ui/font_gradient.h"
#include "hearth/ui/image_ex.h"
#include "hearth/ui/language_effect.h"
#include "hearth/ui/outline_ex.h"
#include "hearth/ui/text_ex.h"
#include "hearth/ui/ui_prefab_controls.h"
#include "hearth/ui/ui_ref.h"
#include "kiln/bundle/object_tree.h"
#include "kiln/core/engine.h"
#include "kiln/tween/ease.h"
#include "kiln/ui/ui.h"

namespace hearth {
namespace {

using kiln::FieldValue;
using Setter = kiln::ComponentRegistry::Setter;

// Every object here is created with its RectTransform, so entries of this type configure the
// existing one through Layout instead of going to the registry.
constexpr std::string_view kRectTransform = "RectTransform";

// A component whose fields wait for the second pass. type points into the registry and entry into
// the parsed tree, so both must stay alive and unmoved until the fields are assigned.
struct PendingFields {
  kiln::Component* component;
  const kiln::ComponentRegistry::Type* type;
  const kiln::TreeComponent* entry;
  std::string object;
};

// Runs during Build, not in the field pass, which works because these values are plain vectors and
// refer to no other object. The value is read before the name is looked at, so an unknown field
// holding something else gets the value warning.
void Layout(kiln::RectTransform& rt, const kiln::TreeComponent& entry, kiln::Log& log,
            const std::string& object) {
  for (const auto& [name, value] : entry.fields) {
    kiln::Vector2 v;
    if (!kiln::ReadField(value, v)) {
      log.Warning("RectTransform on \"" + object + "\": field \"" + name +
                  "\" does not take that value");
      continue;
    }
    if (name == "anchorMin")
      rt.SetAnchorMin(v);
    else if (name == "anchorMax")
      rt.SetAnchorMax(v);
    else if (name == "pivot")
      rt.SetPivot(v);
    else if (name == "sizeDelta")
      rt.SetSizeDelta(v);
    else if (name == "anchoredPosition")
      rt.SetAnchoredPosition(v);
    else
      log.Warning("RectTransform on \"" + object + "\": unknown field \"" + name + "\"");
  }
}

// Recurses depth first: the object's own settings and components come first, then each child is
// created, attached and built. An object enters inactive after its children, while its components
// enter pending before theirs.
void Build(kiln::Engine& engine, const kiln::ComponentRegistry& registry,
           const kiln::TreeNode& node, kiln::GameObject* g, std::vector<PendingFields>& pending,
           std::vector<kiln::GameObject*>& inactive) {
  // A layer name takes precedence over the number. An unknown name leaves the layer the object was
  // created with; node.layer is not used as a fallback.
  if (!node.layerName.empty()) {
    const int layer = engine.layers().NameToLayer(node.layerName);
    if (layer < 0)
      engine.log().Warning("Object \"" + node.name + "\": unknown layer \"" + node.layerName +
                           "\"");
    else
      g->SetLayer(layer);
  } else {
    g->SetLayer(node.layer);
  }
  g->SetTag(node.tag);
  // The cast is unchecked and holds because the root and each child are created with a
  // RectTransform as their transform.
  auto* rt = static_cast<kiln::RectTransform*>(g->transform());
  rt->SetLocalRotation(node.rotation);
  rt->SetLocalScale(node.scale);
  for (const auto& c : node.components) {
    if (c.type == kRectTransform) {
      Layout(*rt, c, engine.log(), node.name);
      continue;
    }
    const auto* type = registry.Find(c.type);
    if (!type) {
      engine.log().Warning("Object \"" + node.name + "\": unknown component type \"" + c.type +
                           "\"");
      continue;
    }
    // When a factory returns null nothing is queued, so the fields of that entry are dropped
    // without a warning.
    if (kiln::Component* comp = type->factory(*g)) pending.push_back({comp, type, &c, node.name});
  }
  for (const auto& child : node.children) {
    auto* cg = engine.CreateGameObject<kiln::RectTransform>(child.name);
    cg->transform()->SetParent(rt, false);
    Build(engine, registry, child, cg, pending, inactive);
  }
  if (!node.active) inactive.push_back(g);
}

// Matches the exact name, case included, and writes out only on success, so callers may pass an
// uninitialised variable as long as they check the result first.
bool ReadAnchor(const FieldValue& v, kiln::TextAnchor& out) {
  for (const auto& [name, anchor] : kiln::kTextAnchorNames)
    if (v.kind == FieldValue::Kind::String && v.text == name) {
      out = anchor;
      return true;
    }
  return false;
}

bool ReadImageType(const FieldValue& v, kiln::Image::Type& out) {
  for (const auto& [name, type] : kiln::Image::kTypeNames)
    if (v.kind == FieldValue::Kind::String && v.text == name) {
      out = type;
      return true;
    }
  return false;
}

// A setter through the component's own setter function.
template <class T, class V>
Setter Through(void (T::*set)(V)) {
  // Stripping reference and const from V lets a setter that takes a const string reference read
  // into a local string. T is deduced from the member pointer, so for an inherited setter it is
  // the base class that declares it, and the cast still holds for the derived component.
  return [set](kiln::Component& c, const FieldValue& v) {
    std::remove_cvref_t<V> value{};
    if (!kiln::ReadField(v, value)) return false;
    (static_cast<T&>(c).*set)(value);
    return true;
  };
}

template <class T>
Setter GraphicColor() {
  return [](kiln::Component& c, const FieldValue& v) {
    kiln::Color color;
    if (!kiln::ReadField(v, color)) return false;
    static_cast<T&>(c).SetColor(color);
    return true;
  };
}

// dataList: [{"go": PATH, "effMats": [{"matIndexs": 0, "propertyName": "", "textureName": ""}]}]
// A curve by name ("OutQuad") or by number.
template <class T>
kiln::ComponentRegistry::Setter ReadEase(kiln::Ease T::*member) {
  return [member](kiln::Component& c, const FieldValue& v) {
    for (int i = 0; const auto& [name, ease] : kiln::kEaseNames) {
      // A number is compared with the entry's position, counted from 0, so 2 picks the third
      // curve, while 1.5, a negative number or one past the end matches nothing.
      if ((v.kind == FieldValue::Kind::String && v.text == name) ||
          (v.kind == FieldValue::Kind::Number && v.number == i)) {
        static_cast<T&>(c).*member = ease;
        return true;
      }
      ++i;
    }
    return false;
  };
}

// All or nothing: entries collect in a local list that replaces effect.dataList only after the
// last one has been read, so one bad entry leaves the old list untouched.
bool ReadDataList(kiln::Component& c, const FieldValue& v) {
  if (v.kind != FieldValue::Kind::Array) return false;
  auto& effect = static_cast<LanguageEffect&>(c);
  std::vector<LanguageEffect::LangEff_Data> list;
  for (const auto& item : v.items) {
    const FieldValue* go = item.Member("go");
    if (!go || go->kind != FieldValue::Kind::String) return false;
    // An empty path means the component's own object; other paths are searched from its transform,
    // which needs the children to exist already.
    kiln::Transform* t = go->text.empty() ? c.transform() : c.transform()->Find(go->text);
    if (!t) return false;
    LanguageEffect::LangEff_Data data;
    data.go = t->gameObject();
    if (const FieldValue* mats = item.Member("effMats")) {
      if (mats->kind != FieldValue::Kind::Array) return false;
      for (const auto& m : mats->items) {
        LanguageEffect::LangEff_Mat mat;
        // Members left out keep the defaults of LangEff_Mat; only a present member with an
        // unreadable value rejects the list.
        if (const FieldValue* i = m.Member("matIndexs"); i && !kiln::ReadField(*i, mat.matIndexs))
          return false;
        if (const FieldValue* p = m.Member("propertyName");
            p && !kiln::ReadField(*p, mat.propertyName))
          return false;
        if (const FieldValue* n = m.Member("textureName");
            n && !kiln::ReadField(*n, mat.textureName))
          return false;
        data.effMats.push_back(std::move(mat));
      }
    }
    list.push_back(std::move(data));
  }
  effect.dataList = std::move(list);
  return true;
}

// The image fields, for the plain image and the ones built on it.
template <class T>
void RegisterImage(kiln::ComponentRegistry& registry, const char* name) {
  // The shared setters cast to kiln::Image or a base of it, so they serve T only while it derives
  // from kiln::Image; color casts to T itself.
  registry.Register<T>(name)
      .Field("color", GraphicColor<T>())
      .Field("raycastTarget", Through(&kiln::Image::SetRaycastTarget))
      .Field("fillAmount", Through(&kiln::Image::SetFillAmount))
      .Field("preserveAspect", Through(&kiln::Image::SetPreserveAspect))
      .Field("type",
             [](kiln::Component& c, const FieldValue& v) {
               kiln::Image::Type type;
               if (!ReadImageType(v, type)) return false;
               static_cast<kiln::Image&>(c).SetType(type);
               return true;
             })
      .Field("fillOrigin", Through(&kiln::Image::SetFillOrigin))
      .Field("fillMethod", [](kiln::Component& c, const FieldValue& v) {
        for (const auto& [name, method] : kiln::Image::kFillMethodNames)
          if (v.kind == FieldValue::Kind::String && v.text == name) {
            static_cast<kiln::Image&>(c).SetFillMethod(method);
            return true;
          }
        return false;
      });
}

}  // namespace

kiln::GameObject* InstantiateUiPrefab(kiln::Engine& engine, const kiln::ComponentRegistry& registry,
                                      const kiln::TreeAsset& prefab, kiln::Transform* parent) {
  // The checks come before any object is created, so a null return leaves no half-built tree
  // behind.
  if (prefab.assetType() != kiln::AssetType::Prefab) {
    engine.log().Error("Instantiate: \"" + prefab.name() + "\" is not a prefab");
    return nullptr;
  }
  std::string error;
  auto tree = kiln::ParseObjectTree(prefab.json(), error);
  if (!tree || tree->roots.size() != 1) {
    engine.log().Error("Instantiate: prefab \"" + prefab.name() +
                       "\": " + (tree ? std::string("a prefab has exactly one root") : error));
    return nullptr;
  }
  // Held until the function returns, so it covers building, fields and deactivation. TextEx shows
  // why: its OnEnable subscribes only if IsOpenLocalize, assigned in the field pass, is already
  // true.
  auto hold = engine.HoldLifecycle();
  const kiln::TreeNode& node = tree->roots.front();
  auto* root = engine.CreateGameObject<kiln::RectTransform>(node.name);
  if (parent) root->transform()->SetParent(parent, false);
  std::vector<PendingFields> pending;
  std::vector<kiln::GameObject*> inactive;
  Build(engine, registry, node, root, pending, inactive);
  // Fields last, so that a reference to any object of the tree resolves.
  for (const auto& p : pending)
    for (const auto& [field, value] : p.entry->fields) {
      auto it = p.type->fields.find(field);
      if (it == p.type->fields.end())
        engine.log().Warning(p.entry->type + " on \"" + p.object + "\": unknown field \"" + field +
                             "\"");
      else if (!it->second(*p.component, value))
        engine.log().Warning(p.entry->type + " on \"" + p.object + "\": field \"" + field +
                             "\" does not take that value");
    }
  // The list runs from children to parents, because Build appends an object after its subtree.
  for (kiln::GameObject* g : inactive) g->SetActive(false);
  return root;
}

// Type and field names here are the strings prefabs carry, so renaming one makes existing entries
// fall through to a warning. The order of the Field calls has no effect, since InstantiateUiPrefab
// walks the entry's fields and looks each up by name.
void RegisterUiComponents(kiln::ComponentRegistry& registry,
                          std::shared_ptr<ObjectNotifier> notifier) {
  RegisterImage<kiln::Image>(registry, "Image");
  RegisterImage<ImageEx>(registry, "ImageEx");
  registry.Register<kiln::RectMask2D>("RectMask2D");
  registry.Register<kiln::RawImage>("RawImage")
      .Field("color", GraphicColor<kiln::RawImage>())
      .Field("raycastTarget", Through(&kiln::RawImage::SetRaycastTarget));
  registry.Register<kiln::Text>("Text")
      .Field("text", Through(&kiln::Text::SetText))
      .Field("fontSize", Through(&kiln::Text::SetFontSize))
      .Field("lineSpacing", Through(&kiln::Text::SetLineSpacing))
      .Field("color", GraphicColor<kiln::Text>())
      .Field("raycastTarget", Through(&kiln::Text::SetRaycastTarget))
      .Field("alignment", [](kiln::Component& c, const FieldValue& v) {
        kiln::TextAnchor anchor;
        if (!ReadAnchor(v, anchor)) return false;
        static_cast<kiln::Text&>(c).SetAlignment(anchor);
        return true;
      });
  registry.Register<kiln::Button>("Button").Field("interactable",
                                                  Through(&kiln::Button::SetInteractable));
  registry.Register<kiln::Canvas>("Canvas")
      .Field("sortingOrder", Through(&kiln::Canvas::SetSortingOrder))
      .Field("overrideSorting", Through(&kiln::Canvas::SetOverrideSorting));
  registry.Register<LanguageEffect>("LanguageEffect").Field("dataList", ReadDataList);
  registry.Register<kiln::EventSystem>("EventSystem")
      .Field("pixelDragThreshold", Through(&kiln::EventSystem::SetPixelDragThreshold));
  registry.Register<EventTriggerListener>("EventTriggerListener");
  registry.Register<CanvasAdapt>("CanvasAdapt").Field("offset", &CanvasAdapt::offset);
  registry.Register<AutoSorting>("AutoSorting").Field("offset", &AutoSorting::offset);
  registry.Register<ButtonDOScale>("ButtonDOScale")
      .Field("TargetGameObject",
             [](kiln::Component& c, const FieldValue& v) {
               if (v.kind != FieldValue::Kind::String) return false;
               // The same path rule as in ReadDataList: empty means the button's own object, and a
               // path that finds nothing is refused, which leaves TargetGameObject as it was.
               kiln::Transform* t = v.text.empty() ? c.transform() : c.transform()->Find(v.text);
               if (!t) return false;
               static_cast<ButtonDOScale&>(c).TargetGameObject = t->gameObject();
               return true;
             })
      .Field("ScaleMultiple", &ButtonDOScale::ScaleMultiple)
      .Field("ButtonDownDuration", &ButtonDOScale::ButtonDownDuration)
      .Field("ButtonUpDuration", &ButtonDOScale::ButtonUpDuration)
      .Field("ButtonDownEase", ReadEase(&ButtonDOScale::ButtonDownEase))
      .Field("ButtonUpEase", ReadEase(&ButtonDOScale::ButtonUpEase));
  // Registered with a factory of its own because ClickAnimation is added with the notifier as an
  // argument. The lambda holds a shared_ptr copy, so the notifier lives at least as long as this
  // factory.
  registry.Register("ClickAnimation", [notifier](kiln::GameObject& g) -> kiln::Component* {
    return g.AddComponent<ClickAnimation>(notifier);
  });
  registry.Register<BlurImg>("BlurImg");
  registry.Register<UIRef>("UIRef")
      .Field("mUseObjName", &UIRef::mUseObjName)
      .Field("mName", &UIRef::mName)
      .Field("mComp", &UIRef::mComp)
      .Field("mDesc", &UIRef::mDesc)
      .Field("mOutputClipBoard", &UIRef::mOutputClipBoard);
  registry.Register<UIRefRoot>("UIRefRoot");
  registry.Register<TextEx>("TextEx")
      .Field("text", Through(&TextEx::SetText))
      .Field("fontSize", Through(&TextEx::SetFontSize))
      .Field("lineSpacing", Through(&TextEx::SetLineSpacing))
      .Field("color", GraphicColor<TextEx>())
      .Field("raycastTarget", Through(&TextEx::SetRaycastTarget))
      .Field("supportRichText", Through(&TextEx::SetSupportRichText))
      .Field("alignment",
             [](kiln::Component& c, const FieldValue& v) {
               kiln::TextAnchor anchor;
               if (!ReadAnchor(v, anchor)) return false;
               static_cast<TextEx&>(c).SetAlignment(anchor);
               return true;
             })
      .Field("KeyString", &TextEx::KeyString)
      .Field("IsOpenLocalize", &TextEx::IsOpenLocalize)
      .Field("m_characterSpacing", &TextEx::m_characterSpacing);
  registry.Register<OutlineEx>("OutlineEx")
      .Field("OutlineColor", &OutlineEx::OutlineColor)
      .Field("OutlineWidth", &OutlineEx::OutlineWidth);
  registry.Register<FontGradient>("FontGradient")
      .Field("topColor", &FontGradient::topColor)
      .Field("bottomColor", &FontGradient::bottomColor);
  registry.Register<DynamicTextItem>("DynamicTextItem")
      .Field("minWidth", &DynamicTextItem::minWidth)
      .Field("minHeight", &DynamicTextItem::minHeight)
      .Field("addWidth", &DynamicTextItem::addWidth)
      .Field("addHeight", &DynamicTextItem::addHeight)
      .Field("type",
             [](kiln::Component& c, const FieldValue& v) {
               // Checked before the cast, so e_Direction takes only 0 and 1: 0.5 is refused here,
               // where the cast to int would turn it into 0.
               if (v.kind != FieldValue::Kind::Number || (v.number != 0 && v.number != 1))
                 return false;
               static_cast<DynamicTextItem&>(c).type = e_Direction(int(v.number));
               return true;
             })
      .Field("textEx", ChildField(&DynamicTextItem::textEx));
  RegisterUiWidgetComponents(registry);
  RegisterUiControlComponents(registry);
}

}  // namespace hearth
