#pragma once
// UI prefabs: object trees (docs/bundle-format.md) whose objects are all UI rectangles. Unlike
// the engine's plain instantiation, every object gets a RectTransform — laid out by an optional
// "RectTransform" entry among its components (anchorMin, anchorMax, pivot, sizeDelta,
// anchoredPosition) — and component fields are set only once the whole tree exists, so a field
// may name another object of the tree by its path from the component's own object
// (ChildField). RegisterUiComponents adds the engine's UI components and hearth's UI components to
// a registry. Everything is built under the engine's lifecycle hold. Main thread only.

#include <memory>
#include <string>

#include "kiln/bundle/component_registry.h"
#include "kiln/core/transform.h"
#include "kiln/core/weak.h"

namespace kiln {
class Engine;
class GameObject;
class TreeAsset;
}  // namespace kiln

namespace hearth {

class ObjectNotifier;

// Null, with the reason logged, when the asset is not a prefab or does not parse.
kiln::GameObject* InstantiateUiPrefab(kiln::Engine& engine, const kiln::ComponentRegistry& registry,
                                      const kiln::TreeAsset& prefab, kiln::Transform* parent);

// Image, RawImage, RectMask2D, Text, Button, Canvas, EventSystem, LanguageEffect,
// EventTriggerListener and the small behaviours (CanvasAdapt, AutoSorting, ButtonDOScale with
// its target as a path, ClickAnimation, BlurImg, UIRef, UIRefRoot) with their fields, and
// those of RegisterUiControlComponents (ui_prefab_controls.h). Every ClickAnimation the
// registry builds notifies `notifier` (null: nobody).
void RegisterUiComponents(kiln::ComponentRegistry& registry,
                          std::shared_ptr<ObjectNotifier> notifier = nullptr);
// The widgets, called by RegisterUiComponents: Toggle, ToggleGroup, ScrollRect, Mask, Dropdown,
// DropDownEx and ChatLinkListener (ui_prefab_widgets.cc).
void RegisterUiWidgetComponents(kiln::ComponentRegistry& registry);

// A field naming the object at a path below the component's object ("" is the object itself)
// and taking its component T.
template <class Owner, class T>
kiln::ComponentRegistry::Setter ChildField(kiln::Weak<T> Owner::*member) {
  return [member](kiln::Component& c, const kiln::FieldValue& v) {
    if (v.kind != kiln::FieldValue::Kind::String) return false;
    kiln::Transform* t = v.text.empty() ? c.transform() : c.transform()->Find(v.text);
    T* target = t ? t->gameObject()->template GetComponent<T>() : nullptr;
    if (!target) return false;
    static_cast<Owner&>(c).*member = target;
    return true;
  };
}

}  // namespace hearth
