/*
 * Builds the copy in two passes over shared tables. The first walks the source depth first, makes
 * an object for each source object, sets up the components it knows and notes which copy stands
 * for which original. Links between components may point at objects not made yet, so they are
 * queued as closures and resolved through that table in the second pass, which also switches off
 * the objects whose originals were inactive. The closures refer to the source components directly,
 * so the source must stay unchanged until the second pass is over.
 */
#include "kiln/ui/ui_clone.h"

#include <functional>
#include <map>
#include <typeindex>
#include <vector>

#include "kiln/core/engine.h"
#include "kiln/ui/button.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/image.h"
#include "kiln/ui/mask.h"
#include "kiln/ui/rect_mask_2d.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/scroll_rect.h"
#include "kiln/ui/text.h"
#include "kiln/ui/toggle.h"
#include "kiln/ui/toggle_group.h"

namespace kiln {

namespace {

// Serves one clone: the tables are filled by Copy and never cleared, and the queued closures
// capture this object, so it must stay in place until Finish has run.
class Cloner {
 public:
  explicit Cloner(Engine& engine) : engine_(engine) {}

  // Recurses once per level. Components are added before the children, so a component's target
  // further down has no copy yet when CopyComponent runs.
  GameObject* Copy(const GameObject& from, Transform* parent) {
    GameObject* to = engine_.CreateGameObject<RectTransform>(from.name());
    // Every object is recorded, since a queued link may lead to any place in the tree.
    map_[&from] = to;
    if (parent) to->transform()->SetParent(parent, false);
    to->SetLayer(from.layer());
    to->SetTag(from.tag());
    // The cast holds because the object was created with a RectTransform just above. The source
    // may have another transform type, hence the checked cast for it.
    auto* dst = static_cast<RectTransform*>(to->transform());
    if (auto* src = dynamic_cast<const RectTransform*>(from.transform())) {
      dst->SetAnchorMin(src->anchorMin());
      dst->SetAnchorMax(src->anchorMax());
      dst->SetPivot(src->pivot());
      dst->SetSizeDelta(src->sizeDelta());
      dst->SetAnchoredPosition(src->anchoredPosition());
    }
    dst->SetLocalRotation(from.transform()->localRotation());
    dst->SetLocalScale(from.transform()->localScale());
    for (const auto& c : from.components()) CopyComponent(*c, *to);
    for (Transform* child : from.transform()->children()) Copy(*child->gameObject(), dst);
    // Only noted here, after the children, so nested inactive objects are switched off before the
    // ones above them.
    if (!from.activeSelf()) inactive_.push_back(to);
    return to;
  }

  // References inside the tree go to the copy, once every object exists.
  void Finish() {
    // Links come first, so they are set while every copy is still active; only then are the
    // inactive ones switched off.
    for (auto& fix : fixes_) fix();
    for (GameObject* g : inactive_) g->SetActive(false);
  }

 private:
  // Finds the counterpart of a component through its game object. Null stays null, a target
  // outside the tree is returned as it is, and one inside gives the T found on the copy.
  template <class T>
  T* Mapped(T* original) const {
    if (!original) return nullptr;
    auto it = map_.find(original->gameObject());
    return it == map_.end() ? original : it->second->template GetComponent<T>();
  }

  static void CopyGraphic(const Graphic& from, Graphic& to) {
    to.SetColor(from.color());
    to.SetRaycastTarget(from.raycastTarget());
    to.SetMaterial(from.material());
    to.SetEnabled(from.enabled());
  }

  // Compares the exact dynamic type, so a class derived from Image does not match the Image branch
  // and is left out like any unknown type. A new component type needs its own branch here, and a
  // queued fix if it refers to other components.
  void CopyComponent(const Component& c, GameObject& to) {
    const std::type_index type(typeid(c));
    if (type == typeid(Image)) {
      auto& from = static_cast<const Image&>(c);
      auto* image = to.AddComponent<Image>();
      CopyGraphic(from, *image);
      image->SetSprite(from.sprite());
      image->SetType(from.type());
      image->SetFillAmount(from.fillAmount());
      image->SetFillMethod(from.fillMethod());
      image->SetFillOrigin(from.fillOrigin());
      image->SetPreserveAspect(from.preserveAspect());
    } else if (type == typeid(RawImage)) {
      auto& from = static_cast<const RawImage&>(c);
      auto* raw = to.AddComponent<RawImage>();
      CopyGraphic(from, *raw);
      raw->SetTexture(from.texture());
      raw->SetUVRect(from.uvRect());
    } else if (type == typeid(Text)) {
      auto& from = static_cast<const Text&>(c);
      auto* text = to.AddComponent<Text>();
      CopyGraphic(from, *text);
      text->SetText(from.text());
      text->SetFont(from.font());
      text->SetFontSize(from.fontSize());
      text->SetAlignment(from.alignment());
      text->SetLineSpacing(from.lineSpacing());
      text->SetHorizontalOverflow(from.horizontalOverflow());
      text->SetSupportRichText(from.supportRichText());
    } else if (type == typeid(Button)) {
      auto& from = static_cast<const Button&>(c);
      auto* button = to.AddComponent<Button>();
      button->SetInteractable(from.interactable());
      button->SetEnabled(from.enabled());
    } else if (type == typeid(Toggle)) {
      auto& from = static_cast<const Toggle&>(c);
      auto* toggle = to.AddComponent<Toggle>();
      toggle->SetInteractable(from.interactable());
      toggle->SetIsOnWithoutNotify(from.isOn());
      toggle->SetEnabled(from.enabled());
      // The weak handle lets the fix skip a toggle that is gone by the time Finish runs.
      Weak<Toggle> weak(toggle);
      // The group is joined only here, after the on state was copied, because the group's copy may
      // come later in the walk.
      fixes_.push_back([this, weak, &from] {
        if (Toggle* t = weak.get()) {
          t->SetGraphic(Mapped(from.graphic()));
          t->SetGroup(Mapped(from.group()));
        }
      });
    } else if (type == typeid(ToggleGroup)) {
      auto& from = static_cast<const ToggleGroup&>(c);
      auto* group = to.AddComponent<ToggleGroup>();
      group->SetAllowSwitchOff(from.allowSwitchOff());
      group->SetEnabled(from.enabled());
    } else if (type == typeid(Mask)) {
      auto& from = static_cast<const Mask&>(c);
      auto* mask = to.AddComponent<Mask>();
      mask->SetShowMaskGraphic(from.showMaskGraphic());
      mask->SetEnabled(from.enabled());
    } else if (type == typeid(RectMask2D)) {
      to.AddComponent<RectMask2D>()->SetEnabled(c.enabled());
    } else if (type == typeid(ScrollRect)) {
      auto& from = static_cast<const ScrollRect&>(c);
      auto* scroll = to.AddComponent<ScrollRect>();
      scroll->horizontal = from.horizontal;
      scroll->vertical = from.vertical;
      scroll->movementType = from.movementType;
      scroll->elasticity = from.elasticity;
      scroll->inertia = from.inertia;
      scroll->decelerationRate = from.decelerationRate;
      scroll->scrollSensitivity = from.scrollSensitivity;
      scroll->SetEnabled(from.enabled());
      Weak<ScrollRect> weak(scroll);
      // Content and viewport usually lie below the scroll rect, so their copies do not exist yet
      // at this point.
      fixes_.push_back([this, weak, &from] {
        if (ScrollRect* s = weak.get()) {
          s->SetContent(Mapped(from.content()));
          s->SetViewport(Mapped(from.viewportOrNull()));
        }
      });
    } else if (type == typeid(Canvas)) {
      auto& from = static_cast<const Canvas&>(c);
      auto* canvas = to.AddComponent<Canvas>();
      canvas->SetSortingOrder(from.sortingOrder());
      canvas->SetOverrideSorting(from.overrideSorting());
      canvas->SetRenderMode(from.renderMode());
      canvas->SetWorldCamera(from.worldCamera());
      canvas->SetPlaneDistance(from.planeDistance());
      canvas->SetEnabled(from.enabled());
    }
  }

  Engine& engine_;
  std::map<const GameObject*, GameObject*> map_;
  std::vector<std::function<void()>> fixes_;
  std::vector<GameObject*> inactive_;
};

}  // namespace

GameObject* CloneUiTree(Engine& engine, const GameObject& source, Transform* parent) {
  // Lives until the return, so it covers Finish as well as Copy.
  auto hold = engine.HoldLifecycle();
  Cloner cloner(engine);
  GameObject* copy = cloner.Copy(source, parent);
  cloner.Finish();
  return copy;
}

}  // namespace kiln
